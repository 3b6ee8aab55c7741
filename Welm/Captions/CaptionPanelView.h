#pragma once
// The panel's content over the live controllers: builds a CaptionPanelSnapshot from the caption
// controller and the cleanup controller and hands it to the body whenever either changes.
#include <QPointer>
#include <QWidget>

#include "Captions/CaptionPanelSnapshot.h"

namespace welm {

class CaptionPanelBody;
class LiveCaptionController;
class LiveCleanupController;

class CaptionPanelView : public QWidget {
  Q_OBJECT

 public:
  // `cleanup` may be null: then there is no cleaned section.
  CaptionPanelView(LiveCaptionController& captions, LiveCleanupController* cleanup, QWidget* parent = nullptr);

  static CaptionPanelSnapshot snapshot(LiveCaptionController& captions, const LiveCleanupController* cleanup);

  CaptionPanelBody* body() const { return body_; }

 private:
  void refresh();

  QPointer<LiveCaptionController> captions_;
  QPointer<LiveCleanupController> cleanup_;
  CaptionPanelBody* body_;
};

}  // namespace welm
