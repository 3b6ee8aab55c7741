/*
 * Classifies a character by the Unicode numeric type of its first code point alone; whatever
 * follows it, such as a combining mark, has no influence on the answer.
 */
#include "KVZCore/Text/NumericCharacter.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kvz::text {

bool isNumeric(std::string_view character) {
  if (character.empty()) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(character.data());
  const auto length = static_cast<int32_t>(character.size());
  int32_t offset = 0;
  UChar32 first = 0;
  U8_NEXT(bytes, offset, length, first);
  if (first < 0) return false;
  return u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace kvz::text
