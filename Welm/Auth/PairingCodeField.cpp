#include "Auth/PairingCodeField.h"

#include <QInputMethodEvent>
#include <QPointer>
#include <QTimer>

#include "Design/WelmFont.h"
#include "KVZCore/Account/SignInCopy.h"
#include "KVZCore/Account/PairingCodeInput.h"
#include "KVZCore/Text/Text.h"

namespace welm {

PairingCodeField::PairingCodeField(QWidget* parent) : QLineEdit(parent) {
  setFont(WelmFont::monospaced(13));
  setPlaceholderText(QString::fromUtf8(kvz::SignInCopy::codePlaceholder.data(),
                                       static_cast<int>(kvz::SignInCopy::codePlaceholder.size())));
  setFixedHeight(22);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Programmatic changes (setText) do not emit textEdited, so only the user's edits are reformatted.
  connect(this, &QLineEdit::textEdited, this, &PairingCodeField::onTextEdited);
  connect(this, &QLineEdit::returnPressed, this, &PairingCodeField::submitted);
}

int PairingCodeField::charactersBefore(const QString& text, int utf16Position) {
  const int clamped = std::clamp(utf16Position, 0, static_cast<int>(text.size()));
  return static_cast<int>(kvz::text::graphemeCount(text.left(clamped).toStdString()));
}

int PairingCodeField::utf16Position(const QString& text, int characters) {
  const std::string head = kvz::text::prefix(text.toStdString(), static_cast<std::size_t>(std::max(characters, 0)));
  return static_cast<int>(QString::fromStdString(head).size());
}

void PairingCodeField::setEntry(const QString& text, int caret) {
  if (composing_) return;
  entryText_ = text;
  if (this->text() == text) return;
  setText(text);
  const int position = utf16Position(text, caret);
  if (cursorPosition() != position) setCursorPosition(position);
}

void PairingCodeField::onTextEdited(const QString& typed) {
  const int caret = charactersBefore(typed, cursorPosition());
  const auto entry = kvz::PairingCodeInput::edit(entryText_.toStdString(), typed.toStdString(), caret);
  const QString text = QString::fromStdString(entry.text);
  if (text != typed) setText(text);
  const int position = utf16Position(text, entry.caret);
  if (cursorPosition() != position) setCursorPosition(position);
  entryText_ = text;
  emit entryEdited(text, entry.caret);
}

void PairingCodeField::inputMethodEvent(QInputMethodEvent* event) {
  // The line edit emits textEdited for a commit inside this call; the composition is over by then
  // only when no new preedit follows.
  composing_ = !event->preeditString().isEmpty();
  QLineEdit::inputMethodEvent(event);
}

void PairingCodeField::showEvent(QShowEvent* event) {
  QLineEdit::showEvent(event);
  if (focusedOnce_) return;
  focusedOnce_ = true;
  // Queued: the field must be in its shown window before it can take the focus.
  QTimer::singleShot(0, this, [self = QPointer<PairingCodeField>(this)] {
    if (self && self->isVisible()) self->setFocus(Qt::OtherFocusReason);
  });
}

}  // namespace welm
