#pragma once
// The pairing-code field: reformats what the user types with the code's edit rule, keeps the
// caret in user-perceived characters and leaves an open input-method composition alone.
#include <QLineEdit>

namespace welm {

class PairingCodeField : public QLineEdit {
  Q_OBJECT
 public:
  explicit PairingCodeField(QWidget* parent = nullptr);

  // Shows `text` with the caret at `caret` characters, only where the field differs; nothing
  // while a composition is open.
  void setEntry(const QString& text, int caret);
  bool isComposing() const { return composing_; }

  // Caret conversions between UTF-16 positions and user-perceived characters of `text`.
  static int charactersBefore(const QString& text, int utf16Position);
  static int utf16Position(const QString& text, int characters);

 signals:
  // After the user's edit went through the rule.
  void entryEdited(const QString& text, int caret);
  void submitted();

 protected:
  void inputMethodEvent(QInputMethodEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void onTextEdited(const QString& typed);

  QString entryText_;
  bool composing_ = false;
  bool focusedOnce_ = false;
};

}  // namespace welm
