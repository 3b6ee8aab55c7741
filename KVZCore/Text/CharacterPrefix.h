#pragma once
// Prefix tests and cuts by whole user-perceived characters, without segmenting the whole text.
#include <string_view>

namespace kvz::text {

// Whether `text` begins with `prefix` as whole characters: the bytes match and a character boundary
// follows, so no combining mark, zero-width joiner or spacing mark continues the prefix's last
// character ("- " does not begin "- \u0301x", "#" does not begin a keycap "#\uFE0F\u20E3").
// `prefix` must end in a printable ASCII character; after one of those, that test is the whole rule
// of extended grapheme clusters.
bool startsWithCharacters(std::string_view text, std::string_view prefix);

// `text` without `prefix` when it starts with it as whole characters; otherwise `text` unchanged.
std::string_view droppingCharacterPrefix(std::string_view text, std::string_view prefix);

}  // namespace kvz::text
