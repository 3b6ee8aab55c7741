#pragma once
// The application palette built from the design tokens, so stock widgets (scroll bars, text
// fields, menus) match our own in either appearance.
#include <QPalette>

namespace welm {

QPalette welmPalette(bool dark);

}  // namespace welm
