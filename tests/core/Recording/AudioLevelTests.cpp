/*
 * Checks how a block of samples becomes a level from 0 to 1 and how that level is smoothed over
 * time. A block's RMS is converted to dBFS, then placed between a floor and full scale. The
 * smoother keeps its value between updates, so the order of the calls in its tests matters.
 */
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Recording/AudioLevel.h"
#include "KVZCore/Recording/LevelSmoother.h"

using kvz::AudioLevel;
using kvz::LevelSmoother;

namespace {

TEST(AudioLevel, LevelsOfBlocks) {
  const float quiet = std::pow(10.0f, -30.0f / 20.0f);  // -30 dBFS
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> samples;
    float floor, rms, dbfs, level;
  };
  // Level is the position between the floor and 0 dBFS: -30 over a floor of -60 gives 0.5.
  // Decibels stop at -120 below but not at 0 above, so an RMS of 4 reads 12.04 and only the level
  // is clamped. A floor of 0, above 0 or NaN leaves no usable range, so even full scale gives 0.
  const Case cases[] = {
      {"empty", {}, -60, 0, -120, 0},
      {"zeros", {0, 0, 0}, -60, 0, -120, 0},
      {"full-scale square", {1, -1, 1, -1}, -60, 1, 0, 1},
      {"-30 dBFS", {quiet, -quiet}, -60, quiet, -30, 0.5},
      {"at the floor", {0.001f}, -60, 0.001f, -60, 0},
      {"below -120 dBFS", {1e-7f}, -60, 1e-7f, -120, 0},
      {"above full scale clamps to 1", {4, -4}, -60, 4, 12.0412f, 1},
      {"floor 0", {1, -1}, 0, 1, 0, 0},
      {"positive floor", {1, -1}, 6, 1, 0, 0},
      {"NaN floor", {1, -1}, nan, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(AudioLevel::rms(c.samples), c.rms, 1e-6);
    EXPECT_NEAR(AudioLevel::dbfs(AudioLevel::rms(c.samples)), c.dbfs, 1e-3);
    EXPECT_NEAR(AudioLevel::level(c.samples, c.floor), c.level, 1e-5);
  }
}

TEST(AudioLevel, OddInputsGiveTheFloorValues) {
  const float samples[] = {0.5f, 0.5f};
  EXPECT_EQ(AudioLevel::rms(samples, 0), 0);
  EXPECT_EQ(AudioLevel::rms(samples, -3), 0);
  EXPECT_FLOAT_EQ(AudioLevel::rms(samples, 2), 0.5f);
  EXPECT_EQ(AudioLevel::dbfs(-0.5f), AudioLevel::minimumDecibels);
  EXPECT_EQ(AudioLevel::dbfs(std::numeric_limits<float>::quiet_NaN()), AudioLevel::minimumDecibels);
  EXPECT_EQ(AudioLevel::normalized(std::numeric_limits<float>::quiet_NaN(), -60), 0);
  EXPECT_EQ(AudioLevel::level(std::vector<float>{std::numeric_limits<float>::quiet_NaN()}, -60), 0);
  EXPECT_EQ(AudioLevel::normalized(std::numeric_limits<float>::infinity(), -60), 1);
}

TEST(LevelSmoother, RisesFastFallsSlowlyAndSnapsToZero) {
  // Each update covers a fraction of the remaining distance, attack going up and release going
  // down: 0.8 + 0.8 x 0.2 = 0.96.
  LevelSmoother rising(0.8f, 0.35f, 0);
  EXPECT_FLOAT_EQ(rising.update(1), 0.8f);
  EXPECT_FLOAT_EQ(rising.update(1), 0.96f);

  LevelSmoother falling(0.8f, 0.35f, 1);
  EXPECT_FLOAT_EQ(falling.update(0), 0.65f);
  EXPECT_FLOAT_EQ(falling.update(0), 0.4225f);

  LevelSmoother tail(0.8f, 0.35f, 0.0007f);  // 0.0007 x 0.65 = 0.000455
  // Exact equality matters here: multiplying by 0.65 alone would leave a tiny nonzero tail.
  EXPECT_EQ(tail.update(0), 0.0f);
  EXPECT_EQ(tail.update(0), 0.0f);
  EXPECT_EQ(tail.value(), 0.0f);
}

TEST(LevelSmoother, ClampsRatesAndIgnoresNaN) {
  struct Case {
    float attack, release, expectedAttack, expectedRelease;
  };
  const Case cases[] = {
      {1.5f, -0.2f, 1, 0}, {0.8f, 0.35f, 0.8f, 0.35f}, {std::nanf(""), std::nanf(""), 0, 0}, {-1, 2, 0, 1}};
  for (const auto& c : cases) {
    const LevelSmoother s(c.attack, c.release, 0.3f);
    EXPECT_EQ(s.attack(), c.expectedAttack);
    EXPECT_EQ(s.release(), c.expectedRelease);
    EXPECT_EQ(s.value(), 0.3f);
  }
  // A NaN must not stick in the stored value, so the next update still starts from 0.5: 0.5 x 0.65
  // = 0.325.
  LevelSmoother s(0.8f, 0.35f, 0.5f);
  EXPECT_EQ(s.update(std::nanf("")), 0.5f);
  EXPECT_FLOAT_EQ(s.update(0), 0.325f);
}

}  // namespace
