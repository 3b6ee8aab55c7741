#include "KVZCore/Text/CharacterPrefix.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kvz::text {

namespace {

// Whether the code point at the start of `rest` extends the character before it (UAX #29 GB9 and
// GB9a, the only rules that join anything to a printable ASCII character).
bool continuesCharacter(std::string_view rest) {
  if (rest.empty()) return false;
  int32_t offset = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(rest.data()), offset, static_cast<int32_t>(rest.size()), c);
  if (c < 0) return false;
  const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

}  // namespace

bool startsWithCharacters(std::string_view text, std::string_view prefix) {
  return text.starts_with(prefix) && !continuesCharacter(text.substr(prefix.size()));
}

std::string_view droppingCharacterPrefix(std::string_view text, std::string_view prefix) {
  return startsWithCharacters(text, prefix) ? text.substr(prefix.size()) : text;
}

}  // namespace kvz::text
