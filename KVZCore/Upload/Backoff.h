#pragma once
// A geometric back-off: each delay is the previous one times a rational factor, up to a cap.
#include <cstdint>

namespace kvz {

struct Backoff {
  std::uint64_t initialNanos = 0;
  std::uint64_t capNanos = 0;
  std::uint64_t multiplierNumerator = 1;
  std::uint64_t multiplierDenominator = 1;
  std::uint64_t current = 0;  // the delay the next call returns

  Backoff(std::uint64_t initial, std::uint64_t cap, std::uint64_t numerator, std::uint64_t denominator)
      : initialNanos(initial), capNanos(cap), multiplierNumerator(numerator), multiplierDenominator(denominator),
        current(initial) {}

  // Returns the current delay, then grows it: min(current * numerator / denominator, cap), in
  // truncating integer arithmetic. The first call returns `initialNanos` even above the cap.
  // Needs a non-zero denominator and no overflow of current * numerator.
  std::uint64_t next() {
    const std::uint64_t delay = current;
    const std::uint64_t grown = current * multiplierNumerator / multiplierDenominator;
    current = grown < capNanos ? grown : capNanos;
    return delay;
  }
};

}  // namespace kvz
