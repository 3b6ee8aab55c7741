#pragma once
// The state of one grant. Raw values are the case names; `fromRawValue<Permission>` accepts
// exactly those, case-sensitively, and `allCases<Permission>()` lists them in this order.
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class Permission {
  granted,
  denied,         // refused or restricted: only the desktop's settings can change it
  notDetermined,  // never asked: the app can ask in place
  unknown,        // not read yet, or a state the platform added later
};

template <>
struct WireEnumCases<Permission> {
  static constexpr std::array<std::pair<Permission, std::string_view>, 4> cases{{
      {Permission::granted, "granted"},
      {Permission::denied, "denied"},
      {Permission::notDetermined, "notDetermined"},
      {Permission::unknown, "unknown"},
  }};
};

}  // namespace kvz
