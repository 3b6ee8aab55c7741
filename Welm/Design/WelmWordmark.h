#pragma once
// The mark followed by the word "welm" at 0.88 x the mark size, bold, tracked -0.045 x the size.
#include <QFont>
#include <QWidget>

namespace welm {

class WelmWordmark : public QWidget {
  Q_OBJECT

 public:
  explicit WelmWordmark(double markSize, QWidget* parent = nullptr);

  double wordSize() const { return 0.88 * markSize_; }
  double tracking() const { return -0.045 * markSize_; }
  QFont wordFont() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double markSize_;
};

}  // namespace welm
