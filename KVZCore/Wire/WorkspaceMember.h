#pragma once
// One member of a workspace.
#include <optional>
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct WorkspaceMember {
  std::string userId;
  std::optional<std::string> email;
  std::string role;
  std::string state;

  // The identity of the value among its kind.
  const std::string& identityKey() const { return userId; }

  static constexpr auto wireFields() {
    return std::tuple{wire::field("userId", &WorkspaceMember::userId),
                      wire::field("email", &WorkspaceMember::email),
                      wire::field("role", &WorkspaceMember::role),
                      wire::field("state", &WorkspaceMember::state)};
  }

  // Field by field: texts by canonical equivalence, numbers numerically, lists in order.
  friend bool operator==(const WorkspaceMember& a, const WorkspaceMember& b) { return wire::equal(a, b); }
};

}  // namespace kvz
