#pragma once
// The recording dot: signal-coloured and breathing between 1 and 1.18 while live (still with
// reduce-motion), a faint secondary dot otherwise.
#include <QVariantAnimation>
#include <QWidget>

namespace welm {

class WelmLiveDot : public QWidget {
  Q_OBJECT

 public:
  WelmLiveDot(bool live, double size, QWidget* parent = nullptr);

  void setLive(bool live);
  bool live() const { return live_; }
  bool pulsing() const { return pulsing_; }
  double scale() const { return scale_; }

  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void setPulsing(bool pulsing);

  bool live_;
  double size_;
  bool pulsing_ = false;
  double scale_ = 1.0;
  QVariantAnimation pulse_;
  QVariantAnimation settle_;
};

}  // namespace welm
