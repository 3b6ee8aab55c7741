#pragma once
// Gathers what a capture source hands out, from its audio thread, for the test thread to inspect.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "Capture/HostClock.h"

namespace welm::test {

class SampleCollector {
 public:
  struct Block {
    std::uint64_t time = 0;       // the source's stamp
    std::int64_t frames = 0;
    bool continuous = false;      // the source says it follows the previous block
    std::uint64_t deliveredAt = 0;  // host time of the handler call
  };

  explicit SampleCollector(const HostClock& clock, int channels = 1) : clock_(clock), channels_(channels) {}

  void add(const float* samples, std::int64_t frames, std::optional<std::uint64_t> time, bool continuous = false) {
    std::lock_guard lock(mutex_);
    // Keep channel 0 only.
    for (std::int64_t i = 0; i < frames; ++i) samples_.push_back(samples[i * channels_]);
    blocks_.push_back({time.value_or(0), frames, continuous, clock_.now()});
    changed_.notify_all();
  }

  std::vector<float> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  std::vector<Block> blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    samples_.clear();
    blocks_.clear();
  }
  // Waits until `ready(samples)` holds, or the timeout passes.
  bool waitUntil(const std::function<bool(const std::vector<float>&)>& ready, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ready(samples_); });
  }

 private:
  const HostClock& clock_;
  const int channels_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<float> samples_;
  std::vector<Block> blocks_;
};

}  // namespace welm::test
