/*
 * Fills in the starting snapshots for the two pages; neither sets a callback, so a caller that
 * wants working buttons assigns them afterwards.
 */
#include "Auth/SignInSnapshot.h"

#include "KVZCore/Account/PairingCodeInput.h"
#include "KVZCore/Text/Text.h"

namespace welm {

SignInSnapshot SignInSnapshot::form(const QString& code) {
  const kvz::PairingCodeInput::Entry entry(code.toStdString());
  SignInSnapshot snapshot;
  snapshot.codeText = QString::fromStdString(entry.text);
  snapshot.caret = entry.caret;
  // Counted in graphemes after the dashes are stripped, so 7 or 9 characters leave connecting
  // disabled.
  snapshot.connectEnabled = kvz::text::graphemeCount(kvz::PairingCodeInput::stripDashes(entry.text)) == 8;
  return snapshot;
}

SignInSnapshot SignInSnapshot::success(QString accountLine, std::optional<QString> minutesLine) {
  SignInSnapshot snapshot;
  snapshot.page = Page::success;
  snapshot.accountLine = std::move(accountLine);
  snapshot.minutesLine = std::move(minutesLine);
  return snapshot;
}

}  // namespace welm
