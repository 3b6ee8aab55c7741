#pragma once
// WCAG 2 luminance and contrast of 0xRRGGBB colours, and the blend of one colour over another.
#include "KVZCore/Design/ColorPair.h"

namespace kvz::Contrast {

// 0 (black) to 1 (white); channels linearised with the sRGB threshold 0.04045.
double relativeLuminance(PackedRgb colour);

// 1 to 21, the same in either order.
double contrastRatio(PackedRgb a, PackedRgb b);

// `top` over `bottom` at `alpha`, clamped to 0...1 (a NaN alpha counts as 0); each channel rounded
// half away from zero.
PackedRgb blend(PackedRgb top, PackedRgb bottom, double alpha);

}  // namespace kvz::Contrast
