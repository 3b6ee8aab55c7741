#pragma once
// Reply of a note regeneration.
#include <cstdint>
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct RegenerateResult {
  std::string noteId;
  std::string title;
  std::int64_t regenerationsLeft = 0;
  std::int64_t keptCheckedItems = 0;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("noteId", &RegenerateResult::noteId),
                      wire::field("title", &RegenerateResult::title),
                      wire::field("regenerationsLeft", &RegenerateResult::regenerationsLeft),
                      wire::field("keptCheckedItems", &RegenerateResult::keptCheckedItems)};
  }

  // Field by field: texts by canonical equivalence, numbers numerically, lists in order.
  friend bool operator==(const RegenerateResult& a, const RegenerateResult& b) { return wire::equal(a, b); }
};

}  // namespace kvz
