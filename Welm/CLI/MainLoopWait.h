#pragma once
// How the developer modes wait on the main thread: they keep the main event loop running (queued
// deliveries, timers, tasks) until a time has passed or a condition holds.
#include <functional>
#include <string>

namespace welm::cli {

// Runs the main event loop until `seconds` passed (negative or NaN: just once).
void runMainLoopFor(double seconds);

// As runMainLoopFor, but returns as soon as `done` holds (checked every 50 ms and after each
// wake); true when it held.
bool runMainLoopUntil(double seconds, const std::function<bool()>& done);

// Shortest round-trip digits; a whole number keeps one decimal place (5 reads "5.0").
std::string decimalText(double value);

}  // namespace welm::cli
