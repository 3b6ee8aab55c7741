#include "KVZCore/Design/Contrast.h"

#include <algorithm>
#include <cmath>

namespace kvz::Contrast {

namespace {

double channel(PackedRgb colour, int shift) { return static_cast<double>((colour >> shift) & 0xFF) / 255.0; }

double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace

double relativeLuminance(PackedRgb colour) {
  return 0.2126 * linear(channel(colour, 16)) + 0.7152 * linear(channel(colour, 8)) +
         0.0722 * linear(channel(colour, 0));
}

double contrastRatio(PackedRgb a, PackedRgb b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

PackedRgb blend(PackedRgb top, PackedRgb bottom, double alpha) {
  // `!(alpha > 0)` also catches NaN, which would otherwise reach the integer conversion below.
  const double a = !(alpha > 0) ? 0.0 : std::min(alpha, 1.0);
  PackedRgb result = 0;
  for (const int shift : {16, 8, 0}) {
    const double v = static_cast<double>((top >> shift) & 0xFF) * a +
                     static_cast<double>((bottom >> shift) & 0xFF) * (1.0 - a);
    const long rounded = std::min(std::lround(v), 255L);  // v is within 0...255, so lround is defined
    result |= static_cast<PackedRgb>(rounded) << shift;
  }
  return result;
}

}  // namespace kvz::Contrast
