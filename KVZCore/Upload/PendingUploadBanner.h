#pragma once
// The line shown over pending uploads that failed.
#include <optional>
#include <string>
#include <vector>

namespace kvz {

class PendingUploadBanner {
 public:
  PendingUploadBanner() = delete;

  // From the "lastFailure" of each pending upload: none when no entry has a code; otherwise the
  // count of coded entries with the most pressing reason (billing, sign-in, connection, other).
  static std::optional<std::string> text(const std::vector<std::optional<std::string>>& lastFailures);
};

}  // namespace kvz
