// Transcript text with no place to break (a long link, Hangul written without spaces) wraps
// inside its label instead of running out of it, before and after the label became selectable.
#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

#include "Design/WelmColor.h"
#include "Design/WelmFont.h"
#include "Notes/NoteLabel.h"

namespace welm {
namespace {

QString link(int characters) {
  QString text = QStringLiteral("https://meet.example.com/recordings/");
  while (text.size() < characters) text += QStringLiteral("a1b2c3d4e5f6g7h8");
  return text.left(characters);
}

QString hangul(int syllables) {
  const QString cycle = QStringLiteral("회의록정리중");
  QString text;
  for (int i = 0; i < syllables; ++i) text += cycle[i % cycle.size()];
  return text;
}

// Rows of the picture that hold any ink.
int inkedRows(const QImage& image) {
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) > 0) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

QImage draw(NoteLabel& label, int width) {
  const int height = label.heightForWidth(width);
  label.resize(width, height);
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

TEST(NoteLabelWrap, UnbrokenRunsBreakAnywhereInsideTheLabel) {
  constexpr int kWidth = 300;
  for (const QString& text : {link(600), hangul(420), QStringLiteral("링크: ") + link(600) + QStringLiteral(" 끝")}) {
    SCOPED_TRACE(text.left(20).toStdString());
    NoteLabel label(text, WelmFont::body(), WelmColor::ink());
    label.setWrapping(true);
    label.setAttribute(Qt::WA_TranslucentBackground);
    const QFontMetricsF metrics(label.font());
    const int needed = static_cast<int>(std::ceil(metrics.horizontalAdvance(text) / kWidth));
    const int height = label.heightForWidth(kWidth);
    EXPECT_GE(height, static_cast<int>(needed * metrics.height() * 0.9));
    // Drawn on every line it measured, not on one clipped line.
    const QImage plain = draw(label, kWidth);
    EXPECT_GE(inkedRows(plain), plain.height() / 2);
    // Selectable (the pointer came over it): drawn by its text document, wrapped the same way.
    label.setSelectable(true);
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&label, &enter);
    ASSERT_NE(label.textInteractionFlags(), Qt::NoTextInteraction);
    draw(label, kWidth);  // the first paint lays the document out
    EXPECT_GE(inkedRows(draw(label, kWidth)), plain.height() / 2);
  }
}

}  // namespace
}  // namespace welm
