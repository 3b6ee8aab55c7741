#pragma once
// Wall-clock instants of the core. Nanosecond resolution, UTC.
#include <chrono>

namespace kvz {
using Date = std::chrono::system_clock::time_point;
}  // namespace kvz
