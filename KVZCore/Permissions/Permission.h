#pragma once
// The state of one grant. Raw values are the case names; `fromRawValue<MacPermission>` accepts
// exactly those, case-sensitively, and `allCases<MacPermission>()` lists them in this order.
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class MacPermission {
  granted,
  denied,         // refused or restricted: only the desktop's settings can change it
  notDetermined,  // never asked: the app can ask in place
  unknown,        // not read yet, or a state the platform added later
};

template <>
struct WireEnumCases<MacPermission> {
  static constexpr std::array<std::pair<MacPermission, std::string_view>, 4> cases{{
      {MacPermission::granted, "granted"},
      {MacPermission::denied, "denied"},
      {MacPermission::notDetermined, "notDetermined"},
      {MacPermission::unknown, "unknown"},
  }};
};

}  // namespace kvz
