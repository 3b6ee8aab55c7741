#include "Notes/NoteTextField.h"

#include <QInputMethodEvent>

namespace welm {

NoteTextField::NoteTextField(QWidget* parent) : QLineEdit(parent) {}

void NoteTextField::setTextFromSnapshot(const QString& text) {
  if (composing_ || this->text() == text) return;
  setText(text);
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
