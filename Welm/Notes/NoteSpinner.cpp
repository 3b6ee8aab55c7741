/*
 * Keeps the spokes in place and moves a fade around them. Each timer tick advances step_ and asks
 * for a repaint, and paintEvent turns step_ into an opacity for each spoke. The timer starts on
 * show, unless motion is reduced at that moment, and stops on hide.
 */
#include "Notes/NoteSpinner.h"

#include <QPainter>
#include <cmath>

#include "Design/WelmAppearance.h"
#include "Design/WelmColor.h"

namespace welm {

namespace {
constexpr int kSpokes = 12;
}

NoteSpinner::NoteSpinner(int side, QWidget* parent) : QWidget(parent), side_(side) {
  setFixedSize(side, side);
  timer_.setInterval(80);
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kSpokes;
    update();
  });
}

void NoteSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!WelmAppearance::instance().reduceMotion()) timer_.start();
}

void NoteSpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

void NoteSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  const double outer = side_ / 2.0;
  const QColor base = WelmColor::inkSecondary().resolve();
  QPen pen(base, std::max(1.5, side_ / 10.0), Qt::SolidLine, Qt::RoundCap);
  for (int i = 0; i < kSpokes; ++i) {
    QColor colour = base;
    // Step 0 gives spoke 0 an alpha of 0.25 and spoke 11 the full 1.0; at step 1 spoke 0 gets (0 +
    // 12 - 1) % 12 = 11 and is the full one. Adding kSpokes keeps the remainder from going
    // negative.
    colour.setAlphaF(0.25 + 0.75 * ((i + kSpokes - step_) % kSpokes) / (kSpokes - 1.0));
    pen.setColor(colour);
    painter.setPen(pen);
    painter.save();
    painter.rotate(360.0 * i / kSpokes);
    painter.drawLine(QPointF(0, -outer * 0.5), QPointF(0, -outer + pen.widthF() / 2));
    painter.restore();
  }
}

}  // namespace welm
