#pragma once
// Smooths the per-pump peak level of a channel: a fast rise (attack) and a slower fall (release).
namespace kvz {

class LevelSmoother {
 public:
  // Attack and release are clamped to [0, 1] (NaN becomes 0); the value is taken as given.
  LevelSmoother(float attack, float release, float value = 0);

  // Moves the value toward `level` by attack (rising) or release (falling) of the distance; a
  // result below 0.0005 snaps to 0. A NaN level leaves the value as it is.
  float update(float level);

  float value() const { return value_; }
  float attack() const { return attack_; }
  float release() const { return release_; }

 private:
  float value_;
  float attack_;
  float release_;
};

}  // namespace kvz
