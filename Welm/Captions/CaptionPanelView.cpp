/*
 * Feeds the body widget whole snapshots of two live controllers: one at construction, then a new
 * one from refresh whenever either signals a change.
 */
#include "Captions/CaptionPanelView.h"

#include <QVBoxLayout>

#include "Captions/CaptionPanelBody.h"
#include "Captions/LiveCaptionController.h"
#include "Captions/LiveCleanupController.h"

namespace welm {

CaptionPanelView::CaptionPanelView(LiveCaptionController& captions, LiveCleanupController* cleanup, QWidget* parent)
    : QWidget(parent), captions_(&captions), cleanup_(cleanup), body_(new CaptionPanelBody(snapshot(captions, cleanup))) {
  setObjectName(QStringLiteral("captionPanelView"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(body_);
  connect(&captions, &LiveCaptionController::changed, this, &CaptionPanelView::refresh);
  if (cleanup != nullptr) connect(cleanup, &LiveCleanupController::changed, this, &CaptionPanelView::refresh);
}

CaptionPanelSnapshot CaptionPanelView::snapshot(LiveCaptionController& captions, const LiveCleanupController* cleanup) {
  CaptionPanelSnapshot snapshot;
  snapshot.lines = captions.feed().lines();
  snapshot.failure = captions.failure();
  snapshot.isRunning = captions.isRunning();
  snapshot.supported = captions.supported();
  // Cleaned text left after cleanup stops stays shown; the section goes only when cleanup is
  // inactive and its view is empty.
  if (cleanup != nullptr && (cleanup->isActive() || !cleanup->view().isEmpty())) snapshot.cleaned = cleanup->view();
  // The callback travels with the snapshot and may be called after the controller has gone, when
  // it does nothing.
  QPointer<LiveCaptionController> controller(&captions);
  snapshot.onHide = [controller] {
    if (controller) controller->hidePanel();
  };
  return snapshot;
}

void CaptionPanelView::refresh() {
  // With the caption controller gone, the body keeps its last snapshot.
  if (captions_) body_->setSnapshot(snapshot(*captions_, cleanup_.data()));
}

}  // namespace welm
