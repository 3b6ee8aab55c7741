#pragma once
// A wall clock a test sets.
#include "Detection/DetectionClock.h"

namespace welm::test {

class FakeDetectionClock final : public DetectionClock {
 public:
  explicit FakeDetectionClock(double now = 0) : now_(now) {}
  double now() const override { return now_; }
  void set(double now) { now_ = now; }
  void advance(double seconds) { now_ += seconds; }

 private:
  double now_;
};

}  // namespace welm::test
