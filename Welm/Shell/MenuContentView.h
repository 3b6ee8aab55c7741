#pragma once
// The popover's content in the application: snapshots of the hub and the update controller, and
// the actions that reach them. Main thread.
#include <QPointer>

#include <functional>

#include "Menu/MenuSnapshotSource.h"

namespace welm {

class DesktopLauncher;
class RecorderController;

class MenuContentView final : public MenuSnapshotSource {
  Q_OBJECT

 public:
  // `openSettings` shows the settings window; `launcher` opens web pages. Both outlive the view.
  MenuContentView(RecorderController& hub, DesktopLauncher& launcher, std::function<void()> openSettings,
                  QObject* parent = nullptr);

  MenuSnapshot snapshot() const override;

 private:
  void bindActions(MenuSnapshot& snapshot) const;

  QPointer<RecorderController> hub_;
  DesktopLauncher& launcher_;
  std::function<void()> openSettings_;
};

}  // namespace welm
