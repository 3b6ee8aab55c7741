/*
 * Draws a button as a bare symbol and title in one colour. sizeHint() and paintEvent() count on
 * the same row: 1 pixel of margin, the symbol, kGap, then the title. A change to the spacing in
 * one needs the same change in the other, or the title is cut.
 */
#include "Notes/NotePlainButton.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "Design/WelmSymbol.h"

namespace welm {

namespace {
constexpr double kGap = 4;
}

NotePlainButton::NotePlainButton(const QString& title, const QString& symbol, double symbolSize, const QFont& font,
                                 WelmColor colour, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), symbolSize_(symbolSize), colour_(colour) {
  setText(title);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  if (title.isEmpty()) setAccessibleName(QString());
}

QSize NotePlainButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  double width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
  // The gap counts only between a symbol and a title. A symbol of 12 and a title of 40 give 56,
  // plus 2 for the margins is 58; paintEvent() then starts the title at 17 with 41 pixels left.
  if (!symbol_.isEmpty()) width += symbolSize_ + (text().isEmpty() ? 0 : kGap);
  const double height = std::max(text().isEmpty() ? 0.0 : metrics.height(), symbol_.isEmpty() ? 0.0 : symbolSize_);
  return {static_cast<int>(std::ceil(width)) + 2, static_cast<int>(std::ceil(height)) + 2};
}

void NotePlainButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor colour = colour_.resolve();
  if (isDown()) colour.setAlphaF(colour.alphaF() * 0.6);
  double x = 1;
  if (!symbol_.isEmpty()) {
    WelmSymbol::paint(painter, QRectF(x, (height() - symbolSize_) / 2, symbolSize_, symbolSize_), symbol_, colour);
    x += symbolSize_ + kGap;
  }
  if (!text().isEmpty()) {
    painter.setFont(font());
    painter.setPen(colour);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }
}

}  // namespace welm
