#pragma once
// Turns the byte counts of a storage upload into fractions for the queue's progress callback.
// A report is made only when the total is known (greater than 0).
#include <cstdint>
#include <functional>

namespace welm {

class UploadProgressReporter {
 public:
  explicit UploadProgressReporter(std::function<void(double)> report) : report_(std::move(report)) {}

  // Main thread, for every progress notification of the transfer.
  void bytesSent(std::int64_t totalSent, std::int64_t totalExpected) const {
    if (totalExpected <= 0 || !report_) return;
    report_(static_cast<double>(totalSent) / static_cast<double>(totalExpected));
  }

 private:
  std::function<void(double)> report_;
};

}  // namespace welm
