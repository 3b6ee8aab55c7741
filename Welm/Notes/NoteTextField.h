#pragma once
// A text field that the views update from their snapshots without breaking the user's typing: the
// text is set only when it differs and no input-method composition (a Korean syllable being
// formed) is under way.
#include <QLineEdit>

namespace welm {

class NoteTextField : public QLineEdit {
  Q_OBJECT

 public:
  explicit NoteTextField(QWidget* parent = nullptr);

  void setTextFromSnapshot(const QString& text);
  bool composing() const { return composing_; }

 protected:
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool composing_ = false;
};

}  // namespace welm
