#pragma once
// The name given to one speaker label of a note. A blank name counts as no name.
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct Speaker {
  std::string label;
  std::string displayName;

  const std::string& identity() const { return label; }

  friend bool operator==(const Speaker& a, const Speaker& b) { return wire::equal(a, b); }

  static constexpr auto wireFields() {
    return std::tuple{wire::field("label", &Speaker::label), wire::field("displayName", &Speaker::displayName)};
  }
};

}  // namespace kvz
