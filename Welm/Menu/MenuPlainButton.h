#pragma once
// A borderless button whose label is a row of child views: the whole row is clickable, the
// children only draw. Disabled, it reads as plain text.
#include <QAbstractButton>

class QHBoxLayout;

namespace welm {

class MenuPlainButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit MenuPlainButton(QWidget* parent = nullptr);

  // Lay the label's views out here; they are made transparent to the mouse as they are added.
  QHBoxLayout* row() const { return row_; }
  void addLabelWidget(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {});

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QHBoxLayout* row_;
};

}  // namespace welm
