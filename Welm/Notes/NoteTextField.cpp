#include "Notes/NoteTextField.h"

#include <QInputMethodEvent>

#include "KVZCore/Text/CappedEdit.h"

namespace welm {

NoteTextField::NoteTextField(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, &NoteTextField::onTextEdited);
  // Every change, programmatic ones too; read from the field, which may have been corrected since.
  connect(this, &QLineEdit::textChanged, this, [this] { before_ = text(); });
}

void NoteTextField::setTextFromSnapshot(const QString& text) {
  if (composing_ || this->text() == text) return;
  setText(text);
}

void NoteTextField::onTextEdited(const QString& typed) {
  bool cut = false;
  if (limit_ > 0) {
    const auto edit =
        kvz::text::CappedEdit::apply(before_.toStdString(), typed.toStdString(), static_cast<std::size_t>(limit_));
    if (edit.cut) {
      cut = true;
      setText(QString::fromStdString(edit.text));
      setCursorPosition(static_cast<int>(QString::fromStdString(edit.text.substr(0, edit.caret)).size()));
    }
  }
  before_ = text();
  emit edited(before_, cut);
}

void NoteTextField::inputMethodEvent(QInputMethodEvent* event) {
  // A pre-edit string is a composition under way; a commit with no pre-edit ends it.
  composing_ = !event->preeditString().isEmpty();
  QLineEdit::inputMethodEvent(event);
}

void NoteTextField::focusOutEvent(QFocusEvent* event) {
  composing_ = false;
  QLineEdit::focusOutEvent(event);
}

}  // namespace welm
