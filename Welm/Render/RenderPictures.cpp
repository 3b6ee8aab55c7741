// Turning a widget into a bitmap: offscreen, or through a shown window.
#include <QApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLayout>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include "Render/RenderUICLI.h"

namespace welm::RenderUICLI {

namespace {

// With a pixel ratio of 2 the widget paints in its own coordinates onto twice the pixels: 520 wide
// becomes 1040. DrawChildren without the window background flag lets the canvas colour show where
// nothing is painted.
QImage drawAt2x(QWidget& widget, const QColor& canvas) {
  QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(canvas);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  image.setDevicePixelRatio(1);  // later steps measure pictures in pixels
  return image;
}

// The layout is activated again after the resize, so the children take their places for the new
// size before drawing.
bool prepare(QWidget& widget) {
  const QSize size = fittingSize(widget);
  if (size.width() <= 1 || size.height() <= 1) return false;
  widget.resize(size);
  if (QLayout* layout = widget.layout()) layout->activate();
  return true;
}

void spin(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  // processEvents returns once nothing is pending, so the loop calls it again until the time is
  // up.
  while (timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(milliseconds - timer.elapsed()));
  }
}

}  // namespace

QSize fittingSize(QWidget& widget) {
  widget.ensurePolished();
  if (QLayout* layout = widget.layout()) layout->activate();
  const QSize hint = widget.sizeHint().expandedTo(widget.minimumSizeHint());
  // A fixed or bounded size wins over the hint.
  const int width = std::clamp(hint.width(), widget.minimumWidth(), widget.maximumWidth());
  // The height is asked for the clamped width, not the hinted one, since wrapped text depends on
  // it.
  const int height = std::clamp(widget.hasHeightForWidth() ? widget.heightForWidth(width) : hint.height(),
                                widget.minimumHeight(), widget.maximumHeight());
  return {width, height};
}

std::optional<QImage> renderOffscreen(QWidget& widget, const QColor& canvas) {
  if (!prepare(widget)) return std::nullopt;
  QImage image = drawAt2x(widget, canvas);
  if (image.isNull()) return std::nullopt;
  return image;
}

std::optional<QImage> renderInWindow(QWidget& widget, const QColor& canvas) {
  if (!prepare(widget)) return std::nullopt;
  widget.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  widget.setAttribute(Qt::WA_ShowWithoutActivating);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // QRect's right() is the last pixel inside, hence the + 1. On an area 1920 wide from 0, a
    // 520-wide widget lands at 1380 and ends 20 short of the edge.
    widget.move(area.right() + 1 - widget.width() - 20, area.bottom() + 1 - widget.height() - 20);
  }
  widget.show();
  // Gives the shown window about 450 ms of event handling before it is drawn.
  for (int slice = 0; slice < 3; ++slice) spin(150);
  QImage image = drawAt2x(widget, canvas);
  widget.hide();
  if (image.isNull()) return std::nullopt;
  return image;
}

// Samples a 24 by 24 grid and calls the picture blank if it finds fewer than four colours,
// ignoring alpha. At a width of 1040 the columns fall at 0, 43, 86 and so on up to 996.
bool isBlank(const QImage& image) {
  if (image.isNull() || image.width() < 3 || image.height() < 3) return true;
  QSet<QRgb> keys;
  for (int i = 0; i < 24; ++i) {
    const int x = std::min(image.width() - 1, image.width() * i / 24);
    for (int j = 0; j < 24; ++j) {
      const int y = std::min(image.height() - 1, image.height() * j / 24);
      keys.insert(image.pixelColor(x, y).rgb() & 0xFFFFFF);
      if (keys.size() >= 4) return false;
    }
  }
  return true;
}

}  // namespace welm::RenderUICLI
