#pragma once
// The caption panel's owner: makes the one panel window on the first show (placed where the user
// left it, else at the bottom centre of the primary screen) and shows or hides that same window
// ever after. A window-manager close hides it through the caption controller. It floats above
// other windows only while a recording runs. Main thread only.
#include <QObject>
#include <QPointer>
#include <memory>

#include "Captions/CaptionPanelPresenter.h"
#include "Platform/UserDefaults.h"

namespace welm {

class CaptionPanelWindow;
class LiveCleanupController;

class CaptionPanelController final : public QObject, public CaptionPanelPresenter {
  Q_OBJECT

 public:
  // `cleanup` gives the cleaned section; null leaves it out.
  CaptionPanelController(LiveCleanupController* cleanup, UserDefaults defaults, QObject* parent = nullptr);
  ~CaptionPanelController() override;

  void show(LiveCaptionController& captions) override;
  void hide() override;
  void setAboveOthers(bool above) override;

  // Null until the first show.
  CaptionPanelWindow* panel() const { return panel_.get(); }

 private:
  QPointer<LiveCleanupController> cleanup_;
  UserDefaults defaults_;
  std::unique_ptr<CaptionPanelWindow> panel_;
  bool above_ = true;
};

}  // namespace welm
