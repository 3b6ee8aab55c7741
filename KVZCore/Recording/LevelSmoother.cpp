#include "KVZCore/Recording/LevelSmoother.h"

#include <algorithm>
#include <cmath>

namespace kvz {

namespace {

float unitClamp(float x) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f); }

}  // namespace

LevelSmoother::LevelSmoother(float attack, float release, float value)
    : value_(value), attack_(unitClamp(attack)), release_(unitClamp(release)) {}

float LevelSmoother::update(float level) {
  // One NaN would otherwise stick: NaN never falls below the snap threshold.
  if (std::isnan(level)) return value_;
  const float rate = level > value_ ? attack_ : release_;
  float next = value_ + (level - value_) * rate;
  if (next < 0.0005f) next = 0;
  value_ = next;
  return value_;
}

}  // namespace kvz
