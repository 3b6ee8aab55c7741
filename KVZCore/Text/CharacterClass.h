#pragma once
// Classes of user-perceived characters.
#include <string_view>

namespace kvz::text {

// Whether a user-perceived character (one extended grapheme cluster, UTF-8) is a letter of any
// script: its first code point has the Unicode Alphabetic property, so a letter with combining
// marks is a letter and digits, punctuation and marks alone are not. Empty or invalid UTF-8: false.
bool isLetter(std::string_view character);

}  // namespace kvz::text
