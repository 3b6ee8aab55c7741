/*
 * Holds a workspace as plain values and describes them to the wire codec through one table of key
 * and member pairs. Equality goes through wire::equal, while identityKey looks at the id alone, so
 * two snapshots of the same workspace can share an identity and still compare unequal.
 */
#pragma once
// One workspace. Minute counts are minutes.
#include <cstdint>
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct Workspace {
  std::string id;
  std::string name;
  std::string role;
  std::string plan;
  std::int64_t seatLimit = 0;
  std::int64_t seatsUsed = 0;
  double monthlyMinuteQuota = 0;
  double minutesUsed = 0;
  // Held as a value of its own: nothing here derives it from the quota and the minutes used.
  double minutesRemaining = 0;
  std::string billingStatus;
  bool readOnly = false;

  // The identity of the value among its kind.
  const std::string& identityKey() const { return id; }

  // Wire keys are spelled out as text, so renaming a member leaves the key unchanged.
  static constexpr auto wireFields() {
    return std::tuple{wire::field("id", &Workspace::id),
                      wire::field("name", &Workspace::name),
                      wire::field("role", &Workspace::role),
                      wire::field("plan", &Workspace::plan),
                      wire::field("seatLimit", &Workspace::seatLimit),
                      wire::field("seatsUsed", &Workspace::seatsUsed),
                      wire::field("monthlyMinuteQuota", &Workspace::monthlyMinuteQuota),
                      wire::field("minutesUsed", &Workspace::minutesUsed),
                      wire::field("minutesRemaining", &Workspace::minutesRemaining),
                      wire::field("billingStatus", &Workspace::billingStatus),
                      wire::field("readOnly", &Workspace::readOnly)};
  }

  // Field by field: texts by canonical equivalence, numbers numerically, lists in order.
  friend bool operator==(const Workspace& a, const Workspace& b) { return wire::equal(a, b); }
};

}  // namespace kvz
