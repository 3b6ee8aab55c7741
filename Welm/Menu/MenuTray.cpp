#include "Menu/MenuTray.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "Design/WelmAppearance.h"
#include "Design/WelmColor.h"
#include "KVZCore/Design/DesignTokens.h"
#include "KVZCore/Menu/MenuCopy.h"
#include "Menu/MenuBody.h"
#include "Menu/MenuPopover.h"
#include "Menu/MenuScrollArea.h"
#include "Menu/MenuSnapshotSource.h"
#include "Menu/TrayIconImage.h"

namespace welm {
namespace {

const QString kAppTitle = QStringLiteral("웰름(Welm)");

QString copy(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// The window that stands in for the tray: the popover's content on its background, as tall as
// the content up to the popover's share of its screen.
class FallbackWindow : public QWidget {
 public:
  explicit FallbackWindow(MenuBody* body) : body_(body), scroll_(new MenuScrollArea(body)) {
    setObjectName(QStringLiteral("menuWindow"));
    setWindowTitle(kAppTitle);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(scroll_);
    fitScreen();
  }

  void fitScreen() {
    if (const QScreen* now = screen()) scroll_->setHeightBound(MenuScrollArea::boundFor(now->availableGeometry().height()));
  }

 protected:
  bool event(QEvent* event) override {
    // Moved to another screen (or the screen changed its size): the bound follows.
    if (event->type() == QEvent::ScreenChangeInternal || event->type() == QEvent::Show) fitScreen();
    // This window never pops up as the popover does: its showing and each activation are the
    // moments what failed to load tries again.
    const bool shown = event->type() == QEvent::Show;
    const bool activated = event->type() == QEvent::ActivationChange && isActiveWindow();
    const bool handled = QWidget::event(event);
    if ((shown || activated) && body_->snapshot().onShown) body_->snapshot().onShown();
    return handled;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), WelmColor(kvz::DesignTokens::popoverBackground).resolve());
  }

 private:
  MenuBody* body_;
  MenuScrollArea* scroll_;
};

void call(const std::function<void()>& action) {
  if (action) action();
}

}  // namespace

MenuTray::MenuTray(MenuSnapshotSource& source, std::function<bool()> trayAvailable, std::chrono::milliseconds grace,
                   QObject* parent)
    : QObject(parent),
      source_(source),
      trayAvailable_(std::move(trayAvailable)),
      grace_(grace),
      popover_(std::make_unique<MenuPopover>(source.snapshot())),
      menu_(std::make_unique<QMenu>()) {
  openAction_ = menu_->addAction(kAppTitle, this, [this] { present(); });
  recordAction_ = menu_->addAction(copy(kvz::MenuCopy::startRecordingButton), this,
                                   [this] { call(source_.snapshot().onToggleRecord); });
  quitAction_ = menu_->addAction(QStringLiteral("종료"), this, [this] { call(source_.snapshot().onQuit); });
  connect(&source_, &MenuSnapshotSource::changed, this, &MenuTray::scheduleRefresh);
  // The idle mark takes the ink of the appearance, so a switch redraws it.
  connect(&WelmAppearance::instance(), &WelmAppearance::changed, this, [this] { refreshIcon(isRecording_); });
  refresh();
}

MenuTray::~MenuTray() = default;

void MenuTray::start() { QTimer::singleShot(grace_, this, &MenuTray::settle); }

void MenuTray::settle() {
  if (tray_ || window_) return;
  if (trayAvailable_ && trayAvailable_()) {
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setContextMenu(menu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
      const QRect geometry = tray_->geometry();
      popover_->toggle(geometry.isEmpty() ? std::nullopt : std::optional<QRect>(geometry));
    });
    refresh();
    refreshIcon(isRecording_);
    tray_->show();
  } else {
    windowBody_ = new MenuBody(source_.snapshot());
    window_ = std::make_unique<FallbackWindow>(windowBody_);
    window_->setFocusProxy(windowBody_);
    window_->show();
  }
  emit ready();
}

void MenuTray::present() {
  if (window_) {
    window_->show();
    window_->raise();
    window_->activateWindow();
    return;
  }
  const QRect geometry = tray_ ? tray_->geometry() : QRect();
  popover_->popUp(geometry.isEmpty() ? std::nullopt : std::optional<QRect>(geometry));
}

void MenuTray::scheduleRefresh() {
  // Many changes in one turn of the event loop draw once.
  if (refreshPending_) return;
  refreshPending_ = true;
  QTimer::singleShot(0, this, [this] {
    refreshPending_ = false;
    refresh();
  });
}

void MenuTray::refresh() {
  MenuSnapshot snapshot = source_.snapshot();
  const bool recording = snapshot.isRecording;
  recordAction_->setText(copy(recording ? kvz::MenuCopy::stopRecordingButton : kvz::MenuCopy::startRecordingButton));
  if (windowBody_) windowBody_->setSnapshot(snapshot);
  popover_->setSnapshot(std::move(snapshot));
  // Levels arrive many times a second; the icon changes only with the recording.
  if (recording != isRecording_) refreshIcon(recording);
}

void MenuTray::refreshIcon(bool isRecording) {
  isRecording_ = isRecording;
  if (!tray_) return;
  tray_->setIcon(QIcon(QPixmap::fromImage(trayIconImage(isRecording, WelmAppearance::instance().isDark()))));
  tray_->setToolTip(isRecording ? QStringLiteral("녹음 중") : kAppTitle);
}

}  // namespace welm
