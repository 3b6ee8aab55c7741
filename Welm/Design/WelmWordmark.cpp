/*
 * Paints the mark and the word side by side in one fixed-size widget. `sizeHint` and `paintEvent`
 * take their font and gap from the same place, so a widget at its hinted size has room for the
 * word it paints.
 */
#include "Design/WelmWordmark.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "Design/WelmColor.h"
#include "Design/WelmFont.h"
#include "Design/WelmMark.h"

namespace welm {

namespace {

constexpr double kSpacing = 7;
const QString kWord = QStringLiteral("welm");

}  // namespace

WelmWordmark::WelmWordmark(double markSize, QWidget* parent) : QWidget(parent), markSize_(markSize) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("웰름(Welm)"));
}

QFont WelmWordmark::wordFont() const {
  return WelmFont::tracked(WelmFont::make(wordSize(), WelmFont::Weight::bold), tracking());
}

QSize WelmWordmark::sizeHint() const {
  const QFontMetricsF metrics(wordFont());
  // Rounded up, because cutting a fraction off would make the widget narrower than the text. At
  // mark size 20 the word starts at x = 27.
  return {static_cast<int>(std::ceil(markSize_ + kSpacing + metrics.horizontalAdvance(kWord))),
          static_cast<int>(std::ceil(std::max(markSize_, metrics.height())))};
}

void WelmWordmark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Centred on the height: in a widget 30 high, a mark of 20 starts at y = 5.
  WelmMark::paint(painter, QPointF(0, (height() - markSize_) / 2), markSize_, false);
  painter.setFont(wordFont());
  painter.setPen(WelmColor::ink().resolve());
  painter.drawText(QRectF(markSize_ + kSpacing, 0, width() - markSize_ - kSpacing, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, kWord);
}

}  // namespace welm
