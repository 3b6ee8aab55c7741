#pragma once
// The kind of meeting the user chose; the "meetingType" of the create-recording request.
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

// Case names are the raw values the backend uses.
enum class MeetingType { general, weekly, one_on_one, kickoff, exec_report };

template <>
struct WireEnumCases<MeetingType> {
  static constexpr std::array<std::pair<MeetingType, std::string_view>, 5> cases{{
      {MeetingType::general, "general"},
      {MeetingType::weekly, "weekly"},
      {MeetingType::one_on_one, "one_on_one"},
      {MeetingType::kickoff, "kickoff"},
      {MeetingType::exec_report, "exec_report"},
  }};
};

// All five cases, in the order above.
inline constexpr auto kAllMeetingTypes = allCases<MeetingType>();

// The Korean display label of a case.
constexpr std::string_view label(MeetingType type) {
  switch (type) {
    case MeetingType::general: return "일반";
    case MeetingType::weekly: return "주간회의";
    case MeetingType::one_on_one: return "1:1";
    case MeetingType::kickoff: return "킥오프";
    case MeetingType::exec_report: return "대표보고";
  }
  return {};
}

}  // namespace kvz
