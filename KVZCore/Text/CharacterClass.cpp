/*
 * Decodes only the first code point of a character and asks ICU whether it is alphabetic; an
 * ill-formed start decodes as negative.
 */
#include "KVZCore/Text/CharacterClass.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kvz::text {

bool isLetter(std::string_view character) {
  if (character.empty()) return false;
  int32_t offset = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset, static_cast<int32_t>(character.size()), c);
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

}  // namespace kvz::text
