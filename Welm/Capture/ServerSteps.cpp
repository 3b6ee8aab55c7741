/*
 * Numbers reports with a running count under one mutex, so callers keep their own position and the
 * log tracks no readers.
 */
#include "Capture/ServerSteps.h"

#include <algorithm>

namespace welm {

void ServerSteps::report(std::string_view stream, std::uint64_t at) {
  const std::lock_guard lock(mutex_);
  steps_.push_back({std::string(stream), at});
  if (steps_.size() > kKept) steps_.pop_front();
  ++reported_;
}

std::vector<std::uint64_t> ServerSteps::othersSince(std::string_view stream, std::size_t& seen) const {
  const std::lock_guard lock(mutex_);
  std::vector<std::uint64_t> steps;
  // Number of the oldest report kept: with 20 made and 16 held it is 4, so a caller at 2 misses
  // reports 2 and 3.
  const std::size_t first = reported_ - steps_.size();
  for (std::size_t i = std::max(seen, first); i < reported_; ++i) {
    const Step& step = steps_[i - first];
    if (step.stream != stream) steps.push_back(step.at);
  }
  seen = reported_;
  return steps;
}

}  // namespace welm
