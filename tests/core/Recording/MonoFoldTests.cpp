/*
 * Checks how channels of samples are folded into one: a single channel is copied, two are
 * averaged, and three are summed and clamped to -1 to 1. Given vectors, fold() takes its length
 * from the shortest channel. Given spans, it is told the frame count, so it can return silence for
 * no channels and must throw when a view is too short.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "KVZCore/Recording/MonoFold.h"

namespace {

using kvz::MonoFold;
using Channels = std::vector<std::vector<float>>;

struct FoldCase {
  const char* name;
  Channels channels;
  std::vector<float> expected;
};

TEST(MonoFold, FoldsByChannelCount) {
  const std::vector<FoldCase> cases = {
      {"one channel is copied", {{0.1f, -0.2f, 0.3f}}, {0.1f, -0.2f, 0.3f}},
      {"two opposite channels cancel", {{1.0f, 0.5f}, {-1.0f, -0.5f}}, {0.0f, 0.0f}},
      {"two equal channels keep their level", {{0.8f}, {0.8f}}, {0.8f}},
      {"two channels are averaged, not clamped", {{1.0f}, {0.5f}}, {0.75f}},
      {"three channels are summed and clamped", {{0.8f, -0.8f, 0.1f}, {0.8f, -0.8f, 0.1f}, {0.8f, -0.8f, 0.1f}},
       {1.0f, -1.0f, 0.3f}},
      {"the shortest channel sets the length", {{1, 1, 1, 1, 1}, {1, 1, 1}}, {1, 1, 1}},
      {"no channel folds nothing", {}, {}},
  };
  for (const auto& c : cases) {
    const auto mono = MonoFold::fold(c.channels);
    // The sizes must agree before the loop indexes expected. Values are compared with a small
    // tolerance because a sum such as 0.1 three times is not exact in float.
    ASSERT_EQ(mono.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < mono.size(); ++i) EXPECT_FLOAT_EQ(mono[i], c.expected[i]) << c.name << " at " << i;
  }
}

TEST(MonoFold, ZeroChannelsGiveSilenceOfTheAskedLength) {
  EXPECT_EQ(MonoFold::fold(std::span<const std::span<const float>>{}, 4), std::vector<float>(4, 0.0f));
}

TEST(MonoFold, FoldsOnlyTheAskedFramesOfLongerViews) {
  // The 9.0 lies past the two frames asked for.
  const std::vector<float> left = {0.2f, 0.4f, 9.0f}, right = {0.4f, 0.8f, 9.0f};
  const std::vector<std::span<const float>> views = {left, right};
  const auto mono = MonoFold::fold(views, 2);
  ASSERT_EQ(mono.size(), 2u);
  EXPECT_FLOAT_EQ(mono[0], 0.3f);
  EXPECT_FLOAT_EQ(mono[1], 0.6f);
  EXPECT_TRUE(MonoFold::fold(views, 0).empty());
}

TEST(MonoFold, RefusesAViewShorterThanTheFrameCount) {
  const std::vector<float> shortChannel = {0.1f};
  const std::vector<std::span<const float>> views = {shortChannel};
  EXPECT_THROW(MonoFold::fold(views, 2), std::invalid_argument);
}

}  // namespace
