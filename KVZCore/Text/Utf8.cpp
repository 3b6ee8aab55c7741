#include "KVZCore/Text/Utf8.h"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kvz::text {

namespace {

// Calls `visit` with each code point, a negative value for an ill-formed sequence; stops when
// `visit` returns true and reports whether it did.
template <class Visit>
bool anyCodePoint(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t offset = 0;
  while (offset < text.size()) {
    // U8_NEXT counts in int32_t; each step reads at most four bytes, so a window from here is enough.
    UChar32 c = 0;
    int32_t at = 0;
    const auto window = static_cast<int32_t>(std::min<std::size_t>(text.size() - offset, INT32_MAX));
    U8_NEXT(bytes + offset, at, window, c);
    if (visit(c)) return true;
    offset += static_cast<std::size_t>(at);
  }
  return false;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  return !anyCodePoint(text, [](UChar32 c) { return c < 0; });
}

bool containsControlCharacter(std::string_view text) {
  return anyCodePoint(text, [](UChar32 c) { return c >= 0 && u_charType(c) == U_CONTROL_CHAR; });
}

}  // namespace kvz::text
