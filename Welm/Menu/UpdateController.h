#pragma once
// Software update for the rest of the application: automatic checks (after bootstrap, then every
// 24 hours) that only publish a found version, and user checks, at most one per two seconds,
// that answer with a dialog and install on request. An accepted update downloads and unpacks
// while a recording may go on; the swap waits until no recording is starting, running, stopping
// or being handed to the upload store, and from then on recordings are refused
// (`refusesRecording`). After a successful swap
// the new copy runs and waits for the instance lock, and this one asks to quit. `cancel` (quit)
// ends the update wherever it is, with this copy's folder as it was.
//
// Main thread.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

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
  // How often a staged update looks whether the recording ended.
  static constexpr std::chrono::milliseconds kRecordingCheck{1000};
  // How often the download's progress is read for the update card.
  static constexpr std::chrono::milliseconds kProgressInterval{500};

  // Where an accepted update is.
  enum class Stage {
    none,
    downloading,          // fetching the archive
    unpacking,            // verifying and unpacking it
    waitingForRecording,  // staged; a recording holds the swap back
    installing,           // swapping in and starting the new copy; then quitting
  };

  // `isRecording`: whether a recording is starting, running, stopping or being handed to the
  // upload store (the hub's recording is not idle).
  UpdateController(std::shared_ptr<UpdateService> service, std::shared_ptr<UpdatePresenter> presenter,
                   std::shared_ptr<Sleeper> sleeper, std::function<bool()> isRecording,
                   QObject* parent = nullptr);
  ~UpdateController() override;

  bool canCheck() const { return canCheck_; }
  const std::optional<QString>& availableVersion() const { return availableVersion_; }
  Stage stage() const { return stage_; }
  // The update card's progress line while an accepted update runs; none otherwise.
  std::optional<QString> progressText() const;
  // True from the swap on: a recording started now would be cut by the restart.
  bool refusesRecording() const { return stage_ == Stage::installing; }

  // A user-initiated check; dropped (not queued) while `canCheck` is false.
  void checkForUpdates();
  // Checks now and then every 24 hours, silently; once.
  void startAutomaticChecks();
  // Quitting: stops the check, download, unpack or start in progress (the service clears what was
  // staged), shows nothing more and starts nothing new. Also done on destruction.
  void cancel();

 signals:
  void changed();
  // The new copy runs and waits for this one; the hub quits as through its quit item.
  void quitRequested();

 private:
  QCoro::Task<void> userCheck();
  // While an accepted update runs, a user check says what it is doing instead of offering it
  // again; true when it did.
  QCoro::Task<bool> showUnderWay(std::shared_ptr<UpdatePresenter> presenter);
  QCoro::Task<void> runInstall(kvz::UpdateItem item);
  QCoro::Task<void> reenableAfterPause();
  QCoro::Task<void> automaticChecks();
  // Publishes the outcome's version and logs it.
  void publish(const UpdateCheck& check);
  void setCanCheck(bool value);
  void setStage(Stage stage);
  void readProgress();

  std::shared_ptr<UpdateService> service_;
  std::shared_ptr<UpdatePresenter> presenter_;
  std::shared_ptr<Sleeper> sleeper_;
  std::function<bool()> isRecording_;
  bool canCheck_ = true;
  bool automaticStarted_ = false;
  bool cancelled_ = false;
  Stage stage_ = Stage::none;
  UpdateProgress progress_;
  QTimer progressTimer_;
  std::optional<QString> availableVersion_;
  CancelToken lifetime_;
};

}  // namespace welm
