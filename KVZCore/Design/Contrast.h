#pragma once
// WCAG 2 luminance and contrast of 0xRRGGBB colours, and the blend of one colour over another.
#include "KVZCore/Design/MacColorPair.h"

namespace kvz::MacContrast {

// 0 (black) to 1 (white); channels linearised with the sRGB threshold 0.04045.
double relativeLuminance(MacRGB colour);

// 1 to 21, the same in either order.
double contrastRatio(MacRGB a, MacRGB b);

// `top` over `bottom` at `alpha`, clamped to 0...1 (a NaN alpha counts as 0); each channel rounded
// half away from zero.
MacRGB blend(MacRGB top, MacRGB bottom, double alpha);

}  // namespace kvz::MacContrast
