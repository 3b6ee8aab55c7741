#pragma once
// Folds the channels of one block of audio to a single mono channel at the same rate.
#include <cstddef>
#include <span>
#include <vector>

namespace kvz {

struct MonoFold {
  MonoFold() = delete;

  // `frames` samples folded from `channels`: one channel is copied, none gives silence, two are
  // averaged, three or more are summed and clamped to [-1, 1] (a surround mix keeps its loudness).
  // Every view must hold at least `frames` samples; a shorter one is std::invalid_argument.
  static std::vector<float> fold(std::span<const std::span<const float>> channels, std::size_t frames);

  // Folds as many frames as the shortest channel holds (none without channels).
  static std::vector<float> fold(const std::vector<std::vector<float>>& channels);
};

}  // namespace kvz
