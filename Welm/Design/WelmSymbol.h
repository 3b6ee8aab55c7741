#pragma once
// Our own symbol glyphs: SVG resources under ":/welm/symbols/", drawn in one stroke weight and
// tinted when they paint, never taken from an icon theme. A glyph's black is ink and white drawn
// over the ink is a hole, so filled symbols can carry a cut-out mark.
#include <QImage>
#include <QString>
#include <QWidget>

#include "Design/WelmColor.h"

namespace welm {

class WelmSymbol : public QWidget {
  Q_OBJECT

 public:
  // `pointSize` is the glyph's square; `frameWidth` (if wider) centres it in a wider frame.
  WelmSymbol(QString name, double pointSize, WelmColor tint, double frameWidth = 0, QWidget* parent = nullptr);

  void setName(const QString& name);
  void setTint(WelmColor tint);
  QString name() const { return name_; }

  QSize sizeHint() const override;

  static QString resourcePath(const QString& name);
  static bool exists(const QString& name);
  // The glyph as an alpha mask (black, coverage in alpha) of `pixels`; a null image when the SVG
  // resource is missing or unreadable.
  static QImage maskFromResource(const QString& resourcePath, QSize pixels);
  // Draws `name` into `rect` in `tint`, sharp at the painter's pixel ratio. An unknown name draws a
  // placeholder and logs once.
  static void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& tint);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  double pointSize_;
  WelmColor tint_;
  double frameWidth_;
};

}  // namespace welm
