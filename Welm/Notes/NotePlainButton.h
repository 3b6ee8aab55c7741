#pragma once
// A button without chrome: an optional symbol and an optional title in a design font and colour.
#include <QAbstractButton>

#include "Design/WelmColor.h"

namespace welm {

class NotePlainButton : public QAbstractButton {
  Q_OBJECT

 public:
  NotePlainButton(const QString& title, const QString& symbol, double symbolSize, const QFont& font, WelmColor colour,
                  QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  double symbolSize_;
  WelmColor colour_;
};

}  // namespace welm
