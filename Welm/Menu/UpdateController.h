#pragma once
// Software update for the rest of the application: automatic checks (after bootstrap, then every
// 24 hours) that only publish a found version, and user checks, at most one per two seconds,
// that answer with a dialog and install on request. No install while a recording runs; after a
// successful swap the new copy runs and waits for the instance lock, and this one asks to quit.
//
// Main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "Menu/UpdatePresenter.h"
#include "Platform/CancelToken.h"
#include "Platform/Sleeper.h"
#include "Update/UpdateService.h"

namespace welm {

class UpdateController final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kCheckPause{2000};
  static constexpr std::chrono::milliseconds kAutomaticInterval{24 * 60 * 60 * 1000};

  UpdateController(std::shared_ptr<UpdateService> service, std::shared_ptr<UpdatePresenter> presenter,
                   std::shared_ptr<Sleeper> sleeper, std::function<bool()> isRecording,
                   QObject* parent = nullptr);
  ~UpdateController() override;

  bool canCheck() const { return canCheck_; }
  const std::optional<QString>& availableVersion() const { return availableVersion_; }

  // A user-initiated check; dropped (not queued) while `canCheck` is false.
  void checkForUpdates();
  // Checks now and then every 24 hours, silently; once.
  void startAutomaticChecks();

 signals:
  void changed();
  // The new copy runs and waits for this one; the hub quits as through its quit item.
  void quitRequested();

 private:
  QCoro::Task<void> userCheck();
  QCoro::Task<void> reenableAfterPause();
  QCoro::Task<void> automaticChecks();
  // Publishes the outcome's version and logs it.
  void publish(const UpdateCheck& check);
  void setCanCheck(bool value);

  std::shared_ptr<UpdateService> service_;
  std::shared_ptr<UpdatePresenter> presenter_;
  std::shared_ptr<Sleeper> sleeper_;
  std::function<bool()> isRecording_;
  bool canCheck_ = true;
  bool automaticStarted_ = false;
  bool installing_ = false;
  std::optional<QString> availableVersion_;
  CancelToken lifetime_;
};

}  // namespace welm
