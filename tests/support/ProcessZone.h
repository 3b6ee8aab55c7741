#pragma once
// Puts the process in a time zone for one scope (TZ and tzset), back to UTC afterwards: the test
// services run everything in UTC.
#include <cstdlib>
#include <ctime>

namespace welm::test {

class ProcessZone {
 public:
  explicit ProcessZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ProcessZone() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ProcessZone(const ProcessZone&) = delete;
  ProcessZone& operator=(const ProcessZone&) = delete;
};

}  // namespace welm::test
