#include "KVZCore/Menu/SilenceWarning.h"

namespace kvz {

std::optional<SilenceWarning> SilenceWarning::evaluate(double micSilentSeconds, double systemSilentSeconds) {
  // Written as "at least", so NaN compares false and never warns.
  const bool mic = micSilentSeconds >= micThreshold;
  const bool system = systemSilentSeconds >= systemThreshold;
  if (mic && system) return bothSilent;
  if (mic) return micSilent;
  if (system) return systemSilent;
  return std::nullopt;
}

}  // namespace kvz
