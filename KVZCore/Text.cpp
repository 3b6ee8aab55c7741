/*
 * Brings UTF-8 text to NFC through ICU and compares texts by that form; when ICU reports an error
 * the input bytes come back, so equality then rests on a plain byte comparison.
 */
#include "Text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace kvz::text {

std::string nfc(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString normalized = normalizer->normalize(source, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  normalized.toUTF8String(out);
  return out;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  return a == b || nfc(a) == nfc(b);
}

}  // namespace kvz::text
