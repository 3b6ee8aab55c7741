#include "KVZCore/Text/WholeNumberText.h"

#include <cmath>
#include <cstdio>

namespace kvz::text {

std::string wholeNumberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Adding 0.0 turns -0.0 into 0.0; "%.0f" of an integral double is exact in glibc.
  const double whole = std::trunc(value) + 0.0;
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.0f", whole);
  return buffer;
}

}  // namespace kvz::text
