#pragma once
// A progress spinner: twelve spokes turning, still while motion is reduced (tests, render mode).
#include <QTimer>
#include <QWidget>

namespace welm {

class NoteSpinner : public QWidget {
  Q_OBJECT

 public:
  // `side` 16 is the small spinner, 28 the default one.
  explicit NoteSpinner(int side, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {side_, side_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int side_;
  int step_ = 0;
  QTimer timer_;
};

}  // namespace welm
