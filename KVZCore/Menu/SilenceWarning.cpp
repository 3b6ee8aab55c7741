#include "KVZCore/Menu/MacSilenceWarning.h"

namespace kvz {

std::optional<MacSilenceWarning> MacSilenceWarning::evaluate(double micSilentSeconds, double systemSilentSeconds) {
  // Written as "at least", so NaN compares false and never warns.
  const bool mic = micSilentSeconds >= micThreshold;
  const bool system = systemSilentSeconds >= systemThreshold;
  if (mic && system) return bothSilent;
  if (mic) return micSilent;
  if (system) return systemSilent;
  return std::nullopt;
}

}  // namespace kvz
