/*
 * Creates the settings window on demand and brings it to the front on each show(). The QPointer
 * decides between building and reusing: it is null before the first call and again if the window
 * is destroyed elsewhere, and show() then builds a new one.
 */
#include "Settings/SettingsWindowController.h"

#include <QGuiApplication>
#include <QScreen>

#include "Settings/SettingsRootView.h"
#include "Settings/SettingsTab.h"

namespace welm {

SettingsWindowController::SettingsWindowController(SettingsNeighbours neighbours, QObject* parent)
    : QObject(parent), neighbours_(std::move(neighbours)) {}

// The window has no parent, so it has to be deleted here.
SettingsWindowController::~SettingsWindowController() { delete window_.data(); }

void SettingsWindowController::show() {
  if (!window_) {
    auto* window = new SettingsRootView(neighbours_);
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window->setFixedSize(SettingsRootView::kWidth, SettingsRootView::kHeight);
    // The first tab was selected before the connection below existed, so its title is set by hand.
    if (SettingsTab* tab = window->currentTab()) window->setWindowTitle(tab->label());
    connect(window, &SettingsRootView::currentTabChanged, window, &QWidget::setWindowTitle);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window_ = window;
  }
  // Clears only the minimized flag, so other window states survive.
  window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
  window_->show();
  window_->raise();
  // A desktop may refuse to hand over the focus; the window is shown and raised either way.
  window_->activateWindow();
}

}  // namespace welm
