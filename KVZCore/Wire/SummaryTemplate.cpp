/*
 * Computes a template's length in three steps: fold line ends, trim, count UTF-16 units.
 */
#include "KVZCore/Wire/SummaryTemplate.h"

#include <unicode/unistr.h>

#include "KVZCore/Text/Text.h"

namespace kvz {

std::int64_t SummaryTemplate::measuredLength(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips only a CR directly before LF, so "a\r\nb" measures 3; a lone CR is kept here.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    folded += text[i];
  }
  const std::string trimmed = text::trimmed(folded);
  return icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size()))).length();
}

}  // namespace kvz
