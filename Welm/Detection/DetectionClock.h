#pragma once
// The wall clock the detector's rules are fed with, in seconds since 1970. Main thread.
namespace welm {

class DetectionClock {
 public:
  virtual ~DetectionClock() = default;
  virtual double now() const = 0;
};

}  // namespace welm
