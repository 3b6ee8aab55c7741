#pragma once
// Text rules shared by the core, on ICU. Texts are UTF-8 std::strings.
#include <string>
#include <string_view>

namespace kvz::text {

// Unicode canonical equivalence: composed and decomposed forms of the same text are equal.
bool canonicallyEqual(std::string_view a, std::string_view b);

// NFC form; invalid UTF-8 is passed through unchanged.
std::string nfc(std::string_view text);

}  // namespace kvz::text
