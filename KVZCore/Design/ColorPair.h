#pragma once
// One colour of the visual design, with its value for the light and for the dark appearance.
#include <cstdint>

namespace kvz {

// 0xRRGGBB: red in bits 16-23, green 8-15, blue 0-7; the top byte is zero (no alpha).
using PackedRgb = std::uint32_t;

struct ColorPair {
  PackedRgb light = 0;
  PackedRgb dark = 0;

  constexpr PackedRgb value(bool dark_) const { return dark_ ? dark : light; }
  friend constexpr bool operator==(const ColorPair&, const ColorPair&) = default;
};

}  // namespace kvz
