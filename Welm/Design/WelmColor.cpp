/*
 * Pairs each named design token with a colour object and turns it into a concrete colour on
 * request. Resolving without an argument asks the shared appearance whether dark is active, then
 * follows the same path as the explicit form.
 */
#include "Design/WelmColor.h"

#include <algorithm>

#include "Design/WelmAppearance.h"
#include "KVZCore/Design/DesignTokens.h"

namespace welm {

namespace T = kvz::DesignTokens;

WelmColor WelmColor::ink() { return WelmColor(T::ink); }
WelmColor WelmColor::paper() { return WelmColor(T::paper); }
WelmColor WelmColor::surface() { return WelmColor(T::surface); }
WelmColor WelmColor::card() { return WelmColor(T::card); }
WelmColor WelmColor::line() { return WelmColor(T::line); }
WelmColor WelmColor::inkSecondary() { return WelmColor(T::inkSecondary); }
WelmColor WelmColor::signal() { return WelmColor(T::signal); }
WelmColor WelmColor::signalText() { return WelmColor(T::signalText); }
WelmColor WelmColor::onSignal() { return WelmColor(T::onSignal); }
WelmColor WelmColor::primaryBlock() { return WelmColor(T::primaryBlock); }
WelmColor WelmColor::onPrimary() { return WelmColor(T::onPrimary); }
WelmColor WelmColor::green() { return WelmColor(T::green); }
WelmColor WelmColor::amber() { return WelmColor(T::amber); }
WelmColor WelmColor::red() { return WelmColor(T::red); }

QColor WelmColor::resolve() const { return resolve(WelmAppearance::instance().isDark()); }

QColor WelmColor::resolve(bool dark) const {
  const kvz::PackedRgb rgb = pair_.value(dark);
  // Red sits in the top byte of the 24 bits, then green, then blue: 0xFF3B30 splits into 255, 59
  // and 48.
  QColor colour(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
  // Chained opacities multiply without limit, so the range is enforced here: 0.5 of 0.5 gives
  // 0.25, while 1.5 gives 1.
  colour.setAlphaF(static_cast<float>(std::clamp(opacity_, 0.0, 1.0)));
  return colour;
}

}  // namespace welm
