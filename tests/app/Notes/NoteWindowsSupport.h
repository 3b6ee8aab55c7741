#pragma once
// Shared checks of the note-window suites: widgets found by object name among those a root shows,
// clicks, pictures written to the test output folder, and the driver's blank rule.
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "Design/WelmAppearance.h"
#include "Render/RenderUICLI.h"

namespace welm::test {

// The widgets named `name` that `root` shows (hidden pages and rows on their way out do not count).
template <class T = QWidget>
QList<T*> shown(const QWidget& root, const QString& name) {
  QList<T*> out;
  for (T* widget : root.findChildren<T*>(name)) {
    if (widget->isVisibleTo(&root)) out << widget;
  }
  return out;
}

template <class T = QWidget>
T* one(const QWidget& root, const QString& name) {
  const auto found = shown<T>(root, name);
  EXPECT_EQ(found.size(), 1) << name.toStdString();
  return found.isEmpty() ? nullptr : found.front();
}

inline QString labelText(const QWidget& root, const QString& name) {
  auto* label = one<QLabel>(root, name);
  return label != nullptr ? label->text() : QString();
}

// A click at `at` inside the widget (its centre by default).
inline void clickAt(QWidget* widget, std::optional<QPoint> at = std::nullopt) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.value_or(widget->rect().center()));
}

// Types text as an input method commits it, one character at a time (Korean has no key codes).
inline void typeText(QWidget* widget, const QString& text) {
  for (const QChar character : text) {
    QInputMethodEvent event;
    event.setCommitString(QString(character));
    QCoreApplication::sendEvent(widget, &event);
  }
}

inline double meanLightness(const QImage& image) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < image.height(); y += 4) {
    for (int x = 0; x < image.width(); x += 4) {
      sum += image.pixelColor(x, y).lightnessF();
      ++n;
    }
  }
  return n > 0 ? sum / n : 0;
}

// Renders the widget at its current size in the given appearance and keeps the picture under the
// test output folder.
inline QImage picture(QWidget& widget, bool dark, const QString& name) {
  WelmAppearance::instance().setDark(dark);
  // Children added to a layout show once the event loop runs, as in a window.
  widget.show();
  QCoreApplication::processEvents();
  const auto image = RenderUICLI::renderOffscreen(widget, QColor(dark ? Qt::black : Qt::white));
  EXPECT_TRUE(image.has_value()) << name.toStdString();
  const QDir folder(QStringLiteral(WELM_BINARY_DIR "/note-windows"));
  folder.mkpath(QStringLiteral("."));
  if (image) image->save(folder.filePath(name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"))));
  return image.value_or(QImage()).convertToFormat(QImage::Format_ARGB32);
}

// Puts light appearance and motion back after a test.
struct AppearanceGuard {
  AppearanceGuard() { WelmAppearance::instance().setReduceMotion(true); }
  ~AppearanceGuard() {
    WelmAppearance::instance().setDark(false);
    WelmAppearance::instance().setReduceMotion(false);
  }
};

}  // namespace welm::test
