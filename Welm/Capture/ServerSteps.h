#pragma once
// The steps in delivery that the streams of one sound server held (kvz::CaptureClockSmoother): a
// stall is an event of the whole server, so the clock of each stream learns of the steps the
// others held and judges its own delivery over the same stretch. A stream is named by what it
// records: two consumers of one stream (the far side and the echo reference read the output's
// monitor through one stream) share a name, and a stream never confirms its own step.
//
// Threads: any; every call takes a short lock.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace welm {

class ServerSteps {
 public:
  // `stream` held a step whose first block was handed out at host time `at`.
  void report(std::string_view stream, std::uint64_t at);
  // The steps other streams than `stream` reported since the caller last asked: `seen` is the
  // caller's count of reports, 0 at first, which this advances.
  std::vector<std::uint64_t> othersSince(std::string_view stream, std::size_t& seen) const;

 private:
  // The latest reports are kept: a stream asks at every block.
  static constexpr std::size_t kKept = 16;
  struct Step {
    std::string stream;
    std::uint64_t at = 0;
  };

  mutable std::mutex mutex_;
  std::deque<Step> steps_;
  std::size_t reported_ = 0;  // reports ever made; steps_ holds the last of them
};

}  // namespace welm
