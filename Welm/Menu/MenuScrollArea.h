#pragma once
// Holds the popover's content at its own height up to a bound (a share of the screen's available
// height); beyond it the content scrolls, so every control stays reachable. The tray's popover and
// the window that stands in for the tray both use it. Main thread.
#include <QScrollArea>

namespace welm {

class MenuBody;

class MenuScrollArea : public QScrollArea {
  Q_OBJECT

 public:
  // The share of the screen's available height the content may take.
  static constexpr double kScreenShare = 0.85;

  explicit MenuScrollArea(MenuBody* body, QWidget* parent = nullptr);

  // The tallest it may be, in pixels; 0: no bound.
  void setHeightBound(int pixels);
  int heightBound() const { return bound_; }
  // The bound for a screen whose available height is `available`.
  static int boundFor(int available);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int contentHeight() const;

  MenuBody* body_;
  int bound_ = 0;
};

}  // namespace welm
