/*
 * Turns named SVG resources into tinted glyphs. `paint` checks the name, has `maskFromResource`
 * render the SVG at device resolution and reduce it to coverage, then floods that mask with the
 * tint and draws it; where no mask can be had, a dashed box appears instead. The widget only
 * stores name, tint and sizes and calls the same static `paint`. Masks are not cached, so each
 * paint renders the SVG again.
 */
#include "Design/WelmSymbol.h"

#include <QFile>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QSvgRenderer>
#include <cmath>

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcSymbol, "co.quorvanelab.kvz.Design")

void drawPlaceholder(QPainter& painter, const QRectF& rect, const QColor& tint) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // A twelfth of the width but at least 1 point: 2 at a width of 24, 1 at 12 and below.
  QPen pen(tint, std::max(1.0, rect.width() / 12));
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // An eighth is trimmed from each side, so the stroke stays inside `rect`: a 24-point square
  // leaves 18.
  const QRectF inner = rect.adjusted(rect.width() / 8, rect.height() / 8, -rect.width() / 8, -rect.height() / 8);
  painter.drawRoundedRect(inner, inner.width() / 5, inner.height() / 5);
  painter.restore();
}

}  // namespace

WelmSymbol::WelmSymbol(QString name, double pointSize, WelmColor tint, double frameWidth, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pointSize_(pointSize), tint_(tint), frameWidth_(frameWidth) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void WelmSymbol::setName(const QString& name) {
  // The size does not depend on the name, so a change needs a repaint but no new layout.
  if (name == name_) return;
  name_ = name;
  update();
}

void WelmSymbol::setTint(WelmColor tint) {
  tint_ = tint;
  update();
}

QSize WelmSymbol::sizeHint() const {
  const int side = static_cast<int>(std::ceil(pointSize_));
  // The frame can only widen: 12 points in a frame of 14 gives 14 by 12, and a frame of 0 leaves
  // the square.
  return {std::max(side, static_cast<int>(std::ceil(frameWidth_))), side};
}

QString WelmSymbol::resourcePath(const QString& name) {
  return QStringLiteral(":/welm/symbols/") + name + QStringLiteral(".svg");
}

bool WelmSymbol::exists(const QString& name) { return !name.isEmpty() && QFile::exists(resourcePath(name)); }

QImage WelmSymbol::maskFromResource(const QString& resourcePath, QSize pixels) {
  if (pixels.isEmpty() || !QFile::exists(resourcePath)) return {};
  QSvgRenderer renderer(resourcePath);
  if (!renderer.isValid()) return {};
  QImage drawn(pixels, QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  {
    // The inner block ends this painter before the pixels are read below.
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
  }
  // Coverage = alpha x darkness: black is ink, white over ink is a hole, grey edges between them
  // keep their smoothing.
  QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
    auto* out = reinterpret_cast<QRgb*>(mask.scanLine(y));
    for (int x = 0; x < pixels.width(); ++x) {
      // Solid black (alpha 255, green 0) has lightness 0 and keeps 255; solid white has lightness
      // 255 and drops to 0; a half-covered black edge of alpha 128 stays 128. Green alone stands
      // for lightness, which is exact for the greys a glyph is drawn in.
      const int alpha = qAlpha(in[x]);
      // Premultiplied: the unpremultiplied lightness is the channel over alpha.
      const int light = alpha == 0 ? 0 : std::min(255, qGreen(in[x]) * 255 / alpha);
      out[x] = qRgba(0, 0, 0, alpha * (255 - light) / 255);
    }
  }
  return mask;
}

void WelmSymbol::paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint) {
  if (!exists(name)) {
    // Shared by all symbols, so a missing name is logged once per run and not at every repaint.
    static QSet<QString> logged;  // main thread only
    if (!logged.contains(name)) {
      logged.insert(name);
      qCWarning(lcSymbol, "No symbol named \"%s\"; drawing a placeholder", qUtf8Printable(name));
    }
    drawPlaceholder(painter, rect, tint);
    return;
  }
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  // Rounded up to whole device pixels: 12 points at a ratio of 1.5 need 18, and 13 need 20 rather
  // than 19.5.
  const QSize pixels(static_cast<int>(std::ceil(rect.width() * ratio)), static_cast<int>(std::ceil(rect.height() * ratio)));
  QImage glyph = maskFromResource(resourcePath(name), pixels);
  // Reached when the resource exists but is not valid SVG, or when `rect` is empty; this case is
  // not logged here.
  if (glyph.isNull()) {
    drawPlaceholder(painter, rect, tint);
    return;
  }
  {
    QPainter tinter(&glyph);
    // SourceIn keeps the tint only where the mask has coverage and multiplies the two alphas, so a
    // translucent tint stays translucent.
    tinter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tinter.fillRect(glyph.rect(), tint);
  }
  // Without the ratio, a 24-pixel glyph meant for 12 points would draw at 24.
  glyph.setDevicePixelRatio(ratio);
  painter.drawImage(rect.topLeft(), glyph);
}

void WelmSymbol::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Centred in the actual widget, which may be larger than the glyph: 12 points in a 14 by 18
  // widget start at (1, 3).
  const QRectF glyph((width() - pointSize_) / 2, (height() - pointSize_) / 2, pointSize_, pointSize_);
  paint(painter, glyph, name_, tint_.resolve());
}

}  // namespace welm
