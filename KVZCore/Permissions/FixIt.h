#pragma once
// One thing the user should fix about the grants. Its id is the case name ("microphoneDenied").
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class MacFixIt {
  microphoneDenied,
  systemAudioDenied,
  notificationsDenied,
  notificationsNotDetermined,
  calendarDenied,
};

template <>
struct WireEnumCases<MacFixIt> {
  static constexpr std::array<std::pair<MacFixIt, std::string_view>, 5> cases{{
      {MacFixIt::microphoneDenied, "microphoneDenied"},
      {MacFixIt::systemAudioDenied, "systemAudioDenied"},
      {MacFixIt::notificationsDenied, "notificationsDenied"},
      {MacFixIt::notificationsNotDetermined, "notificationsNotDetermined"},
      {MacFixIt::calendarDenied, "calendarDenied"},
  }};
};

// The fix-it's stable id, its case name.
constexpr std::string_view id(MacFixIt fixIt) { return rawValue(fixIt); }

}  // namespace kvz
