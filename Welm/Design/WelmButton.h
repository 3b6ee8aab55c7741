/*
 * Declares a widget that keeps the content to show apart from the style object that measures and
 * paints it.
 */
#pragma once
// A button drawn by a design-system style; label and style change in place.
#include <QAbstractButton>
#include <memory>

#include "Design/WelmButtonLabel.h"
#include "Design/WelmButtonStyle.h"

namespace welm {

class WelmButton : public QAbstractButton {
  Q_OBJECT

 public:
  WelmButton(WelmButtonLabel label, std::shared_ptr<const WelmButtonStyle> style, QWidget* parent = nullptr);

  void setLabel(const WelmButtonLabel& label);
  void setButtonStyle(std::shared_ptr<const WelmButtonStyle> style);
  const WelmButtonLabel& label() const { return label_; }
  // Valid only while the style lives; replacing the style may free the old one.
  const WelmButtonStyle& buttonStyle() const { return *style_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& position) const override;

 private:
  void restyle();

  WelmButtonLabel label_;
  // Never null in use. Being shared and const, one style can serve several buttons.
  std::shared_ptr<const WelmButtonStyle> style_;
};

}  // namespace welm
