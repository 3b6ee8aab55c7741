#pragma once
// A colour of the design that follows the light or dark appearance. It holds the token pair, never
// a resolved colour: views resolve it when they paint, so an appearance switch recolours them.
#include <QColor>

#include "KVZCore/Design/ColorPair.h"

namespace welm {

class WelmColor {
 public:
  constexpr explicit WelmColor(kvz::ColorPair pair, double opacity = 1.0) : pair_(pair), opacity_(opacity) {}

  static WelmColor ink();
  static WelmColor paper();
  static WelmColor surface();
  static WelmColor card();
  static WelmColor line();
  static WelmColor inkSecondary();
  static WelmColor signal();
  static WelmColor signalText();
  static WelmColor onSignal();
  static WelmColor primaryBlock();
  static WelmColor onPrimary();
  static WelmColor green();
  static WelmColor amber();
  static WelmColor red();

  // The same colour at `opacity` times its own.
  WelmColor opacity(double opacity) const { return WelmColor(pair_, opacity_ * opacity); }

  // For the design system's current appearance.
  QColor resolve() const;
  QColor resolve(bool dark) const;

  kvz::ColorPair pair() const { return pair_; }
  double alpha() const { return opacity_; }
  friend bool operator==(const WelmColor&, const WelmColor&) = default;

 private:
  kvz::ColorPair pair_;
  double opacity_ = 1.0;
};

}  // namespace welm
