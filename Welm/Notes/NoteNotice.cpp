/*
 * Fades a short capsule message in and out. present() sets the text and size and calls fadeTo()
 * only when the notice must change between hidden and shown; paintEvent() puts the capsule under
 * the label's text. shown_ is the state aimed at, so it changes when a fade starts, not when it
 * ends.
 */
#include "Notes/NoteNotice.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>

#include "Design/WelmAppearance.h"
#include "Design/WelmFont.h"

namespace welm {

NoteNotice::NoteNotice(QWidget* parent)
    : NoteLabel(QString(), WelmFont::caption(), WelmColor::ink(), parent), effect_(new QGraphicsOpacityEffect(this)) {
  setObjectName(QStringLiteral("notice"));
  setContentsMargins(14, 6, 14, 6);
  setAlignment(Qt::AlignCenter);
  // The effect is on only while fading, so a shown notice draws like any other widget.
  effect_->setEnabled(false);
  setGraphicsEffect(effect_);
  hide();
}

void NoteNotice::present(const std::optional<std::string>& text) {
  if (text) {
    setTextIfChanged(QString::fromStdString(*text));
    adjustSize();
    // New text on a shown notice replaces the old without a fade; during a fade out shown_ is
    // already false, so it fades in.
    if (!shown_) fadeTo(1);
  } else if (shown_) {
    fadeTo(0);
  }
}

void NoteNotice::fadeTo(double opacity) {
  shown_ = opacity > 0;
  // Stopping a fade early emits no finished signal, so its handler cannot end the new fade.
  if (animation_) animation_->stop();
  if (WelmAppearance::instance().reduceMotion()) {
    effect_->setEnabled(false);
    setVisible(shown_);
    return;
  }
  effect_->setOpacity(shown_ ? 0 : 1);
  effect_->setEnabled(true);
  show();
  auto* animation = new QPropertyAnimation(effect_, "opacity", this);
  animation->setDuration(200);
  animation->setEndValue(opacity);
  connect(animation, &QPropertyAnimation::finished, this, [this] {
    effect_->setEnabled(false);
    setVisible(shown_);
  });
  animation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void NoteNotice::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in keeps the 1-pixel outline inside the widget: a height of 30 gives 29 and a
    // radius of 14.5.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    painter.fillPath(capsule, WelmColor::card().resolve());
    painter.setPen(QPen(WelmColor::line().resolve(), 1));
    painter.drawPath(capsule);
  }
  NoteLabel::paintEvent(event);
}

}  // namespace welm
