#pragma once
// A plain area painted in a design colour, optionally rounded (a radius of half the height or more
// draws a capsule) and outlined inside its edge. Holds its children through a layout of its own.
#include <QWidget>
#include <optional>

#include "Design/WelmColor.h"

namespace welm {

class NoteFill : public QWidget {
  Q_OBJECT

 public:
  explicit NoteFill(std::optional<WelmColor> fill, double radius = 0, QWidget* parent = nullptr);

  void setFill(std::optional<WelmColor> fill);
  void setOutline(std::optional<WelmColor> outline);
  std::optional<WelmColor> fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<WelmColor> fill_;
  std::optional<WelmColor> outline_;
  double radius_;
};

}  // namespace welm
