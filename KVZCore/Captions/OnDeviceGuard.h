#pragma once
// Whether a line rewritten by the on-device language model may replace the raw caption line: it
// must not grow or shrink much, must not gain numerals, and loses leading labels such as "자막:".
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace kvz::OnDeviceGuard {

inline constexpr double maxGrowth = 1.5;
inline constexpr std::int64_t growthSlack = 20;  // characters
inline constexpr double minShrink = 0.55;
inline constexpr std::array<std::string_view, 10> preambles{
    "자막:", "자막 :", "caption:", "Caption:", "CAPTION:", "정리:", "결과:", "답변:", "output:", "Output:"};

// The model's output when it passes, else the trimmed raw line. Counts are user-perceived
// characters, not bytes or code units.
std::string accept(std::string_view output, std::string_view raw);

// The text without leading preambles (matched ignoring case, repeated until none is left), trimmed.
std::string stripPreambles(std::string_view text);

// The numeric characters of a text (digits of any script, fractions, numeral signs), each as its
// NFC form, so canonically equivalent characters count as one.
std::set<std::string> numerals(std::string_view text);

}  // namespace kvz::OnDeviceGuard
