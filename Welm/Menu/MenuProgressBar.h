#pragma once
// A thin linear bar: a track in the line colour and a fill in a tint, both resolved when it paints.
#include <QWidget>

#include "Design/WelmColor.h"

namespace welm {

class MenuProgressBar : public QWidget {
  Q_OBJECT

 public:
  explicit MenuProgressBar(QWidget* parent = nullptr);

  // `fraction` is clamped to 0...1; a value that is not a number draws an empty track.
  void setProgress(double fraction, WelmColor tint);
  double fraction() const { return fraction_; }
  WelmColor tint() const { return tint_; }

  QSize sizeHint() const override { return {100, 4}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fraction_ = 0;
  WelmColor tint_ = WelmColor::ink();
};

}  // namespace welm
