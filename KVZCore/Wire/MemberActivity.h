#pragma once
// One member's row in a weekly report.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct MemberActivity {
  std::string userId;
  std::optional<std::string> email;
  std::int64_t meetings = 0;
  std::int64_t tasksAssigned = 0;
  std::int64_t tasksCompleted = 0;

  // The identity of the value among its kind.
  const std::string& identityKey() const { return userId; }

  static constexpr auto wireFields() {
    return std::tuple{wire::field("userId", &MemberActivity::userId),
                      wire::field("email", &MemberActivity::email),
                      wire::field("meetings", &MemberActivity::meetings),
                      wire::field("tasksAssigned", &MemberActivity::tasksAssigned),
                      wire::field("tasksCompleted", &MemberActivity::tasksCompleted)};
  }

  // Field by field: texts by canonical equivalence, numbers numerically, lists in order.
  friend bool operator==(const MemberActivity& a, const MemberActivity& b) { return wire::equal(a, b); }
};

}  // namespace kvz
