#pragma once
// Writing a time or a count held as a double as a whole decimal number.
#include <string>

namespace kvz::text {

// The value truncated toward zero, in decimal without grouping or exponent, for any finite double
// (also beyond the 64-bit integer range, where an integer cast would be undefined). Negative zero
// is written "0"; NaN and the infinities as "nan", "inf" and "-inf".
std::string wholeNumberText(double value);

}  // namespace kvz::text
