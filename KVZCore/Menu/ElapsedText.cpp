/*
 * Rounds and clamps the seconds before splitting them, so a carry reaches the minutes: 59.5
 * becomes 60 and reads "00:01:00".
 */
#include "KVZCore/Menu/ElapsedText.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "KVZCore/Menu/WholeSeconds.h"

namespace kvz {

std::string elapsedText(double elapsedSeconds) {
  const std::int64_t total = whole_seconds::clamped(std::round(elapsedSeconds));
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, total / 3600, total % 3600 / 60,
                total % 60);
  return buffer;
}

}  // namespace kvz
