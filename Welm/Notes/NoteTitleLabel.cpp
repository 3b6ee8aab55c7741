/*
 * Wraps and paints a title by hand. heightForWidth() and paintEvent() both take their lines from
 * lines(), so the height asked for matches what is drawn at that width. Nothing is cached: the
 * wrapping is worked out anew on each call.
 */
#include "Notes/NoteTitleLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace welm {

NoteTitleLabel::NoteTitleLabel(const QString& text, const QFont& font, WelmColor colour, int maxLines, QWidget* parent)
    : NoteLabel(text, font, colour, parent), maxLines_(std::max(1, maxLines)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QStringList NoteTitleLabel::lines(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList out;
  if (text.isEmpty() || width <= 0) return out;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // With maxLines 2, the first line is added whole and the second, reached when out holds one,
    // takes the rest. A maxLines below 1 would never match and so set no limit; the constructor
    // raises it to 1.
    if (out.size() + 1 == maxLines) {
      // The last line takes the whole rest and is cut to fit.
      const QString rest = text.mid(line.textStart()).simplified();
      out << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
      break;
    }
    out << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return out;
}

QSize NoteTitleLabel::sizeHint() const {
  const QFontMetricsF metrics(font());
  // The width fits the whole title on one line, rounded up with a pixel to spare; the height
  // assumes a width of 400.
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 1, heightForWidth(400)};
}

QSize NoteTitleLabel::minimumSizeHint() const { return {40, static_cast<int>(std::ceil(QFontMetricsF(font()).height()))}; }

int NoteTitleLabel::heightForWidth(int width) const {
  // An empty title has no lines but still takes the height of one.
  const auto count = std::max<qsizetype>(1, lines(text(), font(), width, maxLines_).size());
  return static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing() * static_cast<double>(count)));
}

void NoteTitleLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  const QFontMetricsF metrics(font());
  // drawText() places text by its baseline, so the first line starts one ascent below the top.
  double y = metrics.ascent();
  for (const QString& line : lines(text(), font(), width(), maxLines_)) {
    painter.drawText(QPointF(0, y), line);
    y += metrics.lineSpacing();
  }
}

}  // namespace welm
