#include "Captions/CaptionLineTail.h"

#include <QFontMetrics>

namespace welm {

namespace {

constexpr int kWrapFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

// Measured as the label draws it: word wrap at `width`.
int rowsOf(const QString& text, const QFontMetrics& metrics, int width) {
  const int height = metrics.boundingRect(QRect(0, 0, width, 1 << 20), kWrapFlags, text).height();
  return (height + metrics.lineSpacing() / 2) / std::max(1, metrics.lineSpacing());
}

}  // namespace

QString captionLineTail(const QString& text, const QFont& font, int width, int maxRows) {
  const QFontMetrics metrics(font);
  if (maxRows < 1 || width < 1 || rowsOf(text, metrics, width) <= maxRows) return text;
  const QString ellipsis = QStringLiteral("… ");
  // The smallest start whose tail fits; rows only fall as the start moves on.
  qsizetype low = 1;
  qsizetype high = text.size();
  while (low < high) {
    const qsizetype middle = low + (high - low) / 2;
    if (rowsOf(ellipsis + text.mid(middle), metrics, width) <= maxRows) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  // Begin at a word where one begins close by, so the tail does not open with half a word.
  qsizetype start = low;
  if (start > 0 && start < text.size() && !text.at(start - 1).isSpace()) {
    const qsizetype space = text.indexOf(QLatin1Char(' '), start);
    if (space >= 0 && space - start < 16) start = space + 1;
  }
  while (start < text.size() && text.at(start).isSpace()) ++start;
  return ellipsis + text.mid(start);
}

}  // namespace welm
