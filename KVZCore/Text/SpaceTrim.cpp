#include "KVZCore/Text/SpaceTrim.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kvz::text {

namespace {

// An ill-formed sequence decodes as a negative value, which is no space.
bool isSpaceOrTab(UChar32 c) { return c == 0x09 || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); }

// Steps back over the code point that ends at `offset`, never below `start`.
UChar32 previousCodePoint(const uint8_t* bytes, int32_t start, int32_t& offset) {
  UChar32 c = 0;
  // ICU's macro casts in C style.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
  U8_PREV(bytes, start, offset, c);
#pragma GCC diagnostic pop
  return c;
}

}  // namespace

std::string trimmedSpacesAndTabs(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (!isSpaceOrTab(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    // Never below `begin`, so the step cannot decode into the kept part's first character.
    if (!isSpaceOrTab(previousCodePoint(bytes, begin, previous))) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

}  // namespace kvz::text
