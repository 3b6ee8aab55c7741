#pragma once
// The rounded surface the running summary sits on: 6 points of padding, corner radius 8.
#include <QVBoxLayout>
#include <QWidget>

namespace welm {

class CaptionSummaryBox : public QWidget {
  Q_OBJECT

 public:
  explicit CaptionSummaryBox(QWidget* parent = nullptr);

  QVBoxLayout* contentLayout() const { return layout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* layout_;
};

}  // namespace welm
