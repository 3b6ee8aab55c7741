#pragma once
// One recurring topic in a weekly report; `lastSeenAt` in seconds since 1970.
#include <cstdint>
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct RecurringIssue {
  std::string topic;
  std::int64_t occurrences = 0;
  std::int64_t meetings = 0;
  std::int64_t openCount = 0;
  double lastSeenAt = 0;

  // The identity of the value among its kind.
  const std::string& identityKey() const { return topic; }

  static constexpr auto wireFields() {
    return std::tuple{wire::field("topic", &RecurringIssue::topic),
                      wire::field("occurrences", &RecurringIssue::occurrences),
                      wire::field("meetings", &RecurringIssue::meetings),
                      wire::field("openCount", &RecurringIssue::openCount),
                      wire::field("lastSeenAt", &RecurringIssue::lastSeenAt)};
  }

  // Field by field: texts by canonical equivalence, numbers numerically, lists in order.
  friend bool operator==(const RecurringIssue& a, const RecurringIssue& b) { return wire::equal(a, b); }
};

}  // namespace kvz
