/*
 * Joins two strings into one key with "|" and takes them apart again. split leaves the search to
 * lastSeparator, which walks back from the key's end and asks ICU whether a "|" stands alone. join
 * neither escapes nor checks its parts, so it can build keys that split refuses.
 */
#include "KVZCore/Upload/BackgroundTransferKey.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace kvz {

namespace {

// Byte offset of the last "|" that is a whole user-perceived character, or npos.
std::size_t lastSeparator(const std::string& key) {
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, key.data(), static_cast<int64_t>(key.size()), &status);
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without a break iterator the plain last "|" is used, even one fused with a combining mark.
  if (U_FAILURE(status) || !breaks) {
    utext_close(text);
    return key.rfind('|');
  }
  breaks->setText(text, status);
  std::size_t found = std::string::npos;
  // For "a|b|" followed by U+0301 and "c", the "|" at 3 is tried first; 4 is no boundary, so the
  // search moves on to 1. Testing for 0 keeps at - 1 from wrapping round to npos, which would
  // restart from the end.
  for (std::size_t at = key.rfind('|'); at != std::string::npos; at = at == 0 ? std::string::npos : key.rfind('|', at - 1)) {
    // UTF-8 native indices of a UText are byte offsets.
    if (breaks->isBoundary(static_cast<int32_t>(at)) && breaks->isBoundary(static_cast<int32_t>(at + 1))) {
      found = at;
      break;
    }
  }
  breaks.reset();
  utext_close(text);
  return found;
}

}  // namespace

std::string BackgroundTransferKey::join(std::string_view first, std::string_view second) {
  std::string key(first);
  key += '|';
  key += second;
  return key;
}

std::optional<std::pair<std::string, std::string>> BackgroundTransferKey::split(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  const std::size_t at = lastSeparator(*key);
  if (at == std::string::npos) return std::nullopt;
  std::string first = key->substr(0, at);
  std::string second = key->substr(at + 1);
  if (first.empty() || second.empty()) return std::nullopt;
  return std::pair{std::move(first), std::move(second)};
}

}  // namespace kvz
