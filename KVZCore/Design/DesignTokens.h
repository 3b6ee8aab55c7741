#pragma once
// The colour pairs of the visual design and the alphas of the amber wash.
#include "KVZCore/Design/ColorPair.h"

namespace kvz::DesignTokens {

inline constexpr ColorPair ink{0x121211, 0xF2EFE8};
inline constexpr ColorPair paper{0xF6F4EF, 0x121211};
inline constexpr ColorPair surface{0xFFFFFF, 0x1C1B19};
inline constexpr ColorPair card{0xEFECE5, 0x24221F};
inline constexpr ColorPair line{0xE3DFD6, 0x2E2C29};
inline constexpr ColorPair inkSecondary{0x5E5A52, 0xB0ABA0};
inline constexpr ColorPair signal{0xFF4F1F, 0xFF5A2B};
inline constexpr ColorPair signalText{0xC2360E, 0xFF7A52};
inline constexpr ColorPair green{0x1F7A4D, 0x4CC38A};
inline constexpr ColorPair amber{0x9A5B00, 0xF0B24A};
inline constexpr ColorPair red{0xC2361F, 0xFF7A66};
// Text on a signal fill: the same dark value in both appearances.
inline constexpr ColorPair onSignal{0x121211, 0x121211};
inline constexpr ColorPair primaryBlock{0x121211, 0xC6C1B4};
inline constexpr ColorPair onPrimary{0xF6F4EF, 0x121211};
inline constexpr ColorPair popoverBackground{0xF6F4EF, 0x1F1E1C};

// The amber wash is `amber` laid over `popoverBackground` at one of these alphas.
inline constexpr double washAlpha = 0.1;         // behind the permission fix-it card
inline constexpr double strongWashAlpha = 0.12;  // behind the silence warning card

}  // namespace kvz::DesignTokens
