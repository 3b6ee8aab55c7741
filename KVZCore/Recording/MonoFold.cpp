/*
 * Mixes channels sample by sample, choosing the rule by channel count. The vector overload trims
 * its input to the shortest channel and hands views to the span overload, which does the mixing.
 */
#include "KVZCore/Recording/MonoFold.h"

#include <algorithm>
#include <stdexcept>

namespace kvz {

std::vector<float> MonoFold::fold(std::span<const std::span<const float>> channels, std::size_t frames) {
  for (const auto& channel : channels) {
    // Checked before any early return, so the unchecked indexing below stays within each view.
    if (channel.size() < frames) throw std::invalid_argument("MonoFold: a channel holds fewer samples than the frame count");
  }
  if (frames == 0) return {};
  if (channels.empty()) return std::vector<float>(frames, 0.0f);
  if (channels.size() == 1) return {channels[0].begin(), channels[0].begin() + static_cast<std::ptrdiff_t>(frames)};

  std::vector<float> mono(frames);
  if (channels.size() == 2) {
    for (std::size_t i = 0; i < frames; ++i) mono[i] = (channels[0][i] + channels[1][i]) * 0.5f;
    return mono;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (const auto& channel : channels) sum += channel[i];
    // Clamped after the whole sum, so opposite signs cancel first: 0.9, 0.8 and -0.9 give 0.8, not
    // 0.1.
    mono[i] = std::clamp(sum, -1.0f, 1.0f);
  }
  return mono;
}

std::vector<float> MonoFold::fold(const std::vector<std::vector<float>>& channels) {
  std::vector<std::span<const float>> views;
  views.reserve(channels.size());
  std::size_t frames = channels.empty() ? 0 : channels.front().size();
  for (const auto& channel : channels) {
    views.emplace_back(channel);
    // Starting from the first channel and taking minimums guarantees that the length check in the
    // span overload passes.
    frames = std::min(frames, channel.size());
  }
  return fold(views, frames);
}

}  // namespace kvz
