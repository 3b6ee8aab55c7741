#pragma once
// The logo mark on a 100-unit grid: a rounded square with a signal dot and three bars.
#include <QWidget>

class QPainter;

namespace welm {

class WelmMark : public QWidget {
  Q_OBJECT

 public:
  WelmMark(double size, bool inverted, QWidget* parent = nullptr);

  void setInverted(bool inverted);
  QSize sizeHint() const override;

  // Draws the mark into the square at `origin` with side `size` in the current appearance, or
  // in the one given.
  static void paint(QPainter& painter, QPointF origin, double size, bool inverted);
  static void paint(QPainter& painter, QPointF origin, double size, bool inverted, bool dark);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double size_;
  bool inverted_;
};

}  // namespace welm
