#pragma once
// A network path monitor whose reports the test makes.
#include "Platform/NetworkPathMonitor.h"

namespace welm::test {

class FakePathMonitor : public NetworkPathMonitor {
  Q_OBJECT
 public:
  void start() override { ++starts_; }
  void report(bool satisfied) { emit pathUpdated(satisfied); }
  int starts() const { return starts_; }

 private:
  int starts_ = 0;
};

}  // namespace welm::test
