#include "KVZCore/Text/SpaceTrim.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kvz::text {

namespace {

bool isSpaceOrTab(UChar32 c) { return c == U'\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR); }

}  // namespace

std::string trimmedSpacesAndTabs(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());

  // One forward pass: where the first kept character starts and the last one ends.
  std::int32_t begin = -1;
  std::int32_t end = 0;
  for (std::int32_t offset = 0; offset < length;) {
    const std::int32_t start = offset;
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    if (isSpaceOrTab(c)) continue;
    if (begin < 0) begin = start;
    end = offset;
  }
  if (begin < 0) return {};
  return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

}  // namespace kvz::text
