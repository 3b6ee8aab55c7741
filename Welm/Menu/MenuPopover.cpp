/*
 * Shows the menu body in a popup window and decides when new snapshots reach it. A snapshot that
 * arrives while the window is hidden waits in pending_, and popUp() applies it before measuring,
 * because height and placement both depend on the content. The scroll area limits that height by
 * the screen the popover opens on.
 */
#include "Menu/MenuPopover.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "Design/WelmColor.h"
#include "KVZCore/Design/DesignTokens.h"
#include "Menu/MenuBody.h"
#include "Menu/MenuScrollArea.h"
#include "Menu/PopoverPlacement.h"

namespace welm {

// The scroll area is constructed from body_, so body_ has to stay declared before scroll_. The
// body starts without a parent; the scroll area takes ownership of it, and the layout makes
// scroll_ a child of this window.
MenuPopover::MenuPopover(MenuSnapshot snapshot, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint),
      body_(new MenuBody(std::move(snapshot))),
      scroll_(new MenuScrollArea(body_)) {
  setObjectName(QStringLiteral("menuPopover"));
  setWindowTitle(QStringLiteral("웰름(Welm)"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);  // the window follows the body's height
  layout->addWidget(scroll_);
}

void MenuPopover::setSnapshot(MenuSnapshot snapshot) {
  if (isVisible()) {
    body_->setSnapshot(std::move(snapshot));
  } else {
    pending_ = std::move(snapshot);
  }
}

void MenuPopover::popUp(std::optional<QRect> trayIcon) {
  if (pending_) {
    body_->setSnapshot(std::move(*pending_));
    pending_.reset();
  }
  std::vector<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
  // As tall as its content, at most a share of the screen it opens on; beyond that it scrolls.
  const QPoint anchor = trayIcon && !trayIcon->isEmpty() ? trayIcon->center() : QCursor::pos();
  const QScreen* screen = QGuiApplication::screenAt(anchor);
  // The anchor can fall on no screen at all, for instance in a gap between two monitors; the
  // primary screen then sets the bound.
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) scroll_->setHeightBound(MenuScrollArea::boundFor(screen->availableGeometry().height()));
  // Has to follow the new bound and content, since size() is what the placement works with below.
  adjustSize();
  const QRect placed = popoverPlacement(trayIcon, QCursor::pos(), size(), screens);
  move(placed.topLeft());
  show();
  raise();
  activateWindow();
  // A popup without a focused child takes the keys itself: the body's shortcuts need them.
  if (!body_->isAncestorOf(focusWidget())) body_->setFocus(Qt::PopupFocusReason);
  // Read after the pending snapshot was applied, so the action that runs belongs to the content
  // now on show.
  if (const auto& shown = body_->snapshot().onShown) shown();
}

void MenuPopover::toggle(std::optional<QRect> trayIcon) {
  if (isVisible()) {
    hide();
  } else {
    popUp(trayIcon);
  }
}

void MenuPopover::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), WelmColor(kvz::DesignTokens::popoverBackground).resolve());
}

}  // namespace welm
