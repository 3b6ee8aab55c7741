#pragma once
// A rounded, bordered container: content at full width with 10 points of padding, filled with a
// tint or the card colour, its 1-point border drawn inside its bounds.
#include <QVBoxLayout>
#include <QWidget>
#include <optional>

#include "Design/WelmColor.h"

namespace welm {

class WelmCard : public QWidget {
  Q_OBJECT

 public:
  explicit WelmCard(std::optional<WelmColor> tint = std::nullopt, QWidget* parent = nullptr);

  void setTint(std::optional<WelmColor> tint);
  std::optional<WelmColor> tint() const { return tint_; }
  // Put the card's content here.
  QVBoxLayout* contentLayout() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<WelmColor> tint_;
  QVBoxLayout* layout_;
};

}  // namespace welm
