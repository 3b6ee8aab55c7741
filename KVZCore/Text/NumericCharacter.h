#pragma once
// Whether a character stands for a number, by the Unicode character database.
#include <string_view>

namespace kvz::text {

// True when the first code point's Numeric_Type is not None: the digits of every script ("3",
// "٣"), fractions ("⅚"), circled and Roman numerals ("①", "Ⅻ") and numeric ideographs ("三").
// Hangul number words ("삼") are letters. Empty text and invalid UTF-8 are not numeric.
bool isNumeric(std::string_view character);

}  // namespace kvz::text
