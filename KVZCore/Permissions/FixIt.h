#pragma once
// One thing the user should fix about the grants. Its id is the case name ("microphoneDenied").
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class FixIt {
  microphoneDenied,
  systemAudioDenied,
  notificationsDenied,
  notificationsNotDetermined,
  calendarDenied,
  // The microphone cannot be read because no sound server answers: nothing to allow.
  soundServerMissing,
};

template <>
struct WireEnumCases<FixIt> {
  static constexpr std::array<std::pair<FixIt, std::string_view>, 6> cases{{
      {FixIt::microphoneDenied, "microphoneDenied"},
      {FixIt::systemAudioDenied, "systemAudioDenied"},
      {FixIt::notificationsDenied, "notificationsDenied"},
      {FixIt::notificationsNotDetermined, "notificationsNotDetermined"},
      {FixIt::calendarDenied, "calendarDenied"},
      {FixIt::soundServerMissing, "soundServerMissing"},
  }};
};

// The fix-it's stable id, its case name.
constexpr std::string_view id(FixIt fixIt) { return rawValue(fixIt); }

}  // namespace kvz
