#pragma once
// The application's place in the panel: a tray icon whose click toggles the popover and whose
// context menu opens it, starts or stops a recording and quits. When no tray shows up within a
// grace period (a login start can beat the panel), the same content lives in a small window
// titled "웰름(Welm)" instead, shown at once. Snapshots come from a MenuSnapshotSource, redrawn at
// most once per event-loop turn. Main thread.
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace welm {

class MenuBody;
class MenuPopover;
class MenuSnapshotSource;

class MenuTray : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kTrayGrace{3000};

  // `trayAvailable` says whether a tray host exists; asked once the grace period has passed.
  MenuTray(MenuSnapshotSource& source, std::function<bool()> trayAvailable, std::chrono::milliseconds grace = kTrayGrace,
           QObject* parent = nullptr);
  ~MenuTray() override;

  // Starts the grace period; the tray or the window follows.
  void start();
  // Another start of the program: pop the popover up, or show the window.
  void present();

  QSystemTrayIcon* trayIcon() const { return tray_.get(); }
  QWidget* fallbackWindow() const { return window_.get(); }
  MenuPopover* popover() const { return popover_.get(); }
  QMenu* contextMenu() const { return menu_.get(); }

 signals:
  // The tray or the window is in place.
  void ready();

 private:
  void settle();
  void scheduleRefresh();
  void refresh();
  void refreshIcon(bool isRecording);

  MenuSnapshotSource& source_;
  std::function<bool()> trayAvailable_;
  std::chrono::milliseconds grace_;
  bool refreshPending_ = false;
  bool isRecording_ = false;
  std::unique_ptr<MenuPopover> popover_;
  std::unique_ptr<QMenu> menu_;
  QAction* openAction_ = nullptr;
  QAction* recordAction_ = nullptr;
  QAction* quitAction_ = nullptr;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QWidget> window_;
  MenuBody* windowBody_ = nullptr;
};

}  // namespace welm
