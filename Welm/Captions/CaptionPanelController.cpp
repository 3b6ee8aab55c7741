#include "Captions/CaptionPanelController.h"

#include <QGuiApplication>
#include <QScreen>

#include "Captions/CaptionPanelBody.h"
#include "Captions/CaptionPanelPlacement.h"
#include "Captions/CaptionPanelView.h"
#include "Captions/CaptionPanelWindow.h"
#include "Captions/LiveCaptionController.h"
#include "Captions/LiveCleanupController.h"

namespace welm {

CaptionPanelController::CaptionPanelController(LiveCleanupController* cleanup, UserDefaults defaults, QObject* parent)
    : QObject(parent), cleanup_(cleanup), defaults_(std::move(defaults)) {}

CaptionPanelController::~CaptionPanelController() = default;

void CaptionPanelController::show(LiveCaptionController& captions) {
  if (panel_) {
    // The screens may have changed while it was hidden.
    if (panel_->isHidden()) panel_->keepHeaderOnScreen();
    panel_->show();
    panel_->raise();
    return;
  }
  auto* view = new CaptionPanelView(captions, cleanup_.data());
  panel_ = std::make_unique<CaptionPanelWindow>(view, view->body(), defaults_);
  panel_->setWindowFlag(Qt::WindowStaysOnTopHint, above_);
  QPointer<LiveCaptionController> controller(&captions);
  connect(panel_.get(), &CaptionPanelWindow::hideRequested, this, [controller] {
    if (controller) controller->hidePanel();
  });

  std::optional<QRect> primary;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) primary = screen->availableGeometry();
  // Its screen is known once placed, and with it the height the panel may take: the origin is
  // taken again for that height.
  panel_->place(captionPanelOrigin(CaptionPanelWindow::savedPosition(defaults_), panel_->size(),
                                   CaptionPanelWindow::availableScreens(), primary));
  panel_->place(captionPanelOrigin(CaptionPanelWindow::savedPosition(defaults_), panel_->size(),
                                   CaptionPanelWindow::availableScreens(), primary));
  panel_->show();
  panel_->raise();
}

void CaptionPanelController::hide() {
  if (panel_) panel_->hide();
}

void CaptionPanelController::setAboveOthers(bool above) {
  above_ = above;
  if (!panel_ || panel_->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == above) return;
  const bool shown = panel_->isVisible();
  const QPoint position = panel_->pos();
  // A new flag hides the window (Qt maps it again); a shown panel comes back where it was.
  panel_->setWindowFlag(Qt::WindowStaysOnTopHint, above);
  if (!shown) return;
  panel_->move(position);
  panel_->show();
}

}  // namespace welm
