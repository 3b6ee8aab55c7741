#pragma once
// Checks on raw UTF-8 bytes, for texts that go into files other programs read.
#include <string_view>

namespace kvz::text {

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or values above U+10FFFF.
bool isValidUtf8(std::string_view text);

// Holds a control character (general category Cc: C0 controls, DEL and C1 controls). Ill-formed
// sequences are not control characters; check them with isValidUtf8.
bool containsControlCharacter(std::string_view text);

}  // namespace kvz::text
