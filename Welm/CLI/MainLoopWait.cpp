/*
 * Both waits share waitUntil, which delivers pending events, tests the condition, then sleeps in a
 * nested event loop until a timer ends the slice. decimalText stands apart and only formats
 * numbers.
 */
#include "CLI/MainLoopWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace welm::cli {

namespace {

using Clock = std::chrono::steady_clock;

// NaN becomes 0 first, because clamp would pass it through to the integer cast.
Clock::time_point deadlineAfter(double seconds) {
  // Far beyond any real run; keeps the deadline arithmetic from overflowing.
  const double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 1e9);
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

bool waitUntil(Clock::time_point deadline, const std::function<bool()>& done, std::chrono::milliseconds slice) {
  QEventLoop loop;
  for (;;) {
    // Runs before the deadline test, so a wait of zero still delivers what is queued.
    QCoreApplication::processEvents();
    if (done && done()) return true;
    // Rounding up turns 0.4 ms left into 1 ms; rounding down would give 0 and end early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // QTimer takes an int of milliseconds; wait in slices of at most an hour.
    QTimer::singleShot(std::min(left, slice), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

}  // namespace

void runMainLoopFor(double seconds) { waitUntil(deadlineAfter(seconds), nullptr, std::chrono::hours(1)); }

bool runMainLoopUntil(double seconds, const std::function<bool()>& done) {
  return waitUntil(deadlineAfter(seconds), done, std::chrono::milliseconds(50));
}

std::string decimalText(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(value);
  // "5" becomes "5.0", while "1e+20", "inf" and "nan" contain "e" or "n" and stay.
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

}  // namespace welm::cli
