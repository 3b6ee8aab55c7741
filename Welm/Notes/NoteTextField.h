#pragma once
// A text field that the views update from their snapshots without breaking the user's typing: the
// text is set only when it differs and no input-method composition (a Korean syllable being
// formed) is under way. It may hold a limit in user-perceived characters: an edit past it keeps
// the text around the change and what fits of the insertion, whole characters only.
#include <QLineEdit>

namespace welm {

class NoteTextField : public QLineEdit {
  Q_OBJECT

 public:
  explicit NoteTextField(QWidget* parent = nullptr);

  void setTextFromSnapshot(const QString& text);
  bool composing() const { return composing_; }
  // 0: no limit.
  void setCharacterLimit(int characters) { limit_ = characters; }

 signals:
  // Every edit of the user's, once the limit applied; `cut` when some of it was left out.
  void edited(const QString& text, bool cut);

 protected:
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void onTextEdited(const QString& typed);

  bool composing_ = false;
  int limit_ = 0;
  // The text before the edit being handled (textChanged follows textEdited).
  QString before_;
};

}  // namespace welm
