#pragma once
// The success page's account line: one line of plain text, elided in the middle, selectable.
#include <QLabel>

namespace welm {

class SignInAccountLine : public QLabel {
  Q_OBJECT
 public:
  explicit SignInAccountLine(QWidget* parent = nullptr);
  void setFullText(const QString& text);
  QString fullText() const { return fullText_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();
  QString fullText_;
};

}  // namespace welm
