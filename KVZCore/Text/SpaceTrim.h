#pragma once
// Trimming of the blanks that may surround a name on one line: tab and the Unicode space
// separators (general category Zs, the ideographic space U+3000 included). Line breaks are never
// trimmed, and nothing inside the text changes.
#include <string>
#include <string_view>

namespace kvz::text {

// Without leading and trailing spaces and tabs; invalid UTF-8 is kept as it is.
std::string trimmedSpacesAndTabs(std::string_view text);

}  // namespace kvz::text
