#pragma once
// The text and background colours the application puts together, per appearance, so their
// contrast can be held to WCAG 2.
#include <string>
#include <vector>

#include "KVZCore/Design/ColorPair.h"

namespace kvz::TextContrastAudit {

struct Pair {
  std::string place;
  PackedRgb text = 0;
  PackedRgb background = 0;

  double ratio() const;

  friend bool operator==(const Pair&, const Pair&) = default;
};

// WCAG 2 minimum contrast for normal text and for large text.
inline constexpr double minimumTextRatio = 4.5;
inline constexpr double minimumLargeTextRatio = 3.0;

// Built anew for the appearance asked for (true: dark).
std::vector<Pair> primaryPairs(bool dark);
std::vector<Pair> secondaryPairs(bool dark);

}  // namespace kvz::TextContrastAudit
