/*
 * Picks the account label by falling through from the e-mail to a generic text, so a blank e-mail
 * counts as none.
 */
#include "KVZCore/Account/SignInCopy.h"

#include "KVZCore/Text/Text.h"

namespace kvz {

std::string SignInCopy::accountLine(const std::optional<std::string>& email, Method method,
                                    const std::optional<std::string>& userId) {
  if (email) {
    std::string trimmedEmail = text::trimmed(*email);
    if (!trimmedEmail.empty()) return trimmedEmail;
  }
  if (method == Method::phoneCode) return "폰 계정";
  // An empty id would leave the label without anything after "계정 ".
  if (userId && !userId->empty()) return "계정 " + text::prefix(*userId, 8);
  return "계정 연결됨";
}

}  // namespace kvz
