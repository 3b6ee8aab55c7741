#pragma once
// Trimming of spaces and tabs only, for line-oriented rules that must keep line breaks.
#include <string>
#include <string_view>

namespace kvz::text {

// Without leading and trailing tabs and Unicode space separators (Zs, U+3000 included). Line breaks
// (LF, CR, U+0085, U+2028, U+2029) and other controls are never removed. Works on code points;
// invalid UTF-8 is no space and stays.
std::string trimmedSpacesAndTabs(std::string_view text);

}  // namespace kvz::text
