#pragma once
// A hairline in the design's line colour, horizontal or vertical.
#include <QWidget>

namespace welm {

class NoteDivider : public QWidget {
  Q_OBJECT

 public:
  explicit NoteDivider(Qt::Orientation orientation, double opacity = 1.0, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double opacity_;
};

}  // namespace welm
