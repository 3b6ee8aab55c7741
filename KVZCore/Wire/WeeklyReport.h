/*
 * Holds a report's figures and two nested lists, described once in a field table that decoding,
 * encoding and equality all walk. Decoding recurses into the tables of the list elements, so one
 * bad value inside a row fails the whole report, with a path such as "members[1].meetings".
 */
#pragma once
// Activity report of one workspace for one period (seconds since 1970; minutes recorded in
// minutes).
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "KVZCore/Wire/MemberActivity.h"
#include "KVZCore/Wire/RecurringIssue.h"
#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct WeeklyReport {
  // No member is std::optional, so decoding needs every key; the zero defaults never stand in for
  // a missing one.
  std::string workspaceId;
  double periodStart = 0;
  double periodEnd = 0;
  std::int64_t meetings = 0;
  double minutesRecorded = 0;
  std::int64_t tasksCreated = 0;
  std::int64_t tasksCompleted = 0;
  std::int64_t tasksOpen = 0;
  std::int64_t overdueTasks = 0;
  std::vector<MemberActivity> members;
  std::vector<RecurringIssue> recurringIssues;

  // A member left out of this table is not decoded, encoded or compared. Fields decode in table
  // order, so the first bad one is reported.
  static constexpr auto wireFields() {
    return std::tuple{wire::field("workspaceId", &WeeklyReport::workspaceId),
                      wire::field("periodStart", &WeeklyReport::periodStart),
                      wire::field("periodEnd", &WeeklyReport::periodEnd),
                      wire::field("meetings", &WeeklyReport::meetings),
                      wire::field("minutesRecorded", &WeeklyReport::minutesRecorded),
                      wire::field("tasksCreated", &WeeklyReport::tasksCreated),
                      wire::field("tasksCompleted", &WeeklyReport::tasksCompleted),
                      wire::field("tasksOpen", &WeeklyReport::tasksOpen),
                      wire::field("overdueTasks", &WeeklyReport::overdueTasks),
                      wire::field("members", &WeeklyReport::members),
                      wire::field("recurringIssues", &WeeklyReport::recurringIssues)};
  }

  // Field by field: texts by canonical equivalence, numbers numerically, lists in order.
  friend bool operator==(const WeeklyReport& a, const WeeklyReport& b) { return wire::equal(a, b); }
};

}  // namespace kvz
