#pragma once
// A note's context text and the number of regenerations left.
#include <cstdint>
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct NoteContext {
  std::string text;
  std::int64_t regenerationsLeft = 0;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("text", &NoteContext::text),
                      wire::field("regenerationsLeft", &NoteContext::regenerationsLeft)};
  }

  // Field by field: texts by canonical equivalence, numbers numerically.
  friend bool operator==(const NoteContext& a, const NoteContext& b) { return wire::equal(a, b); }
};

// A bound the backend's models declare beside the regeneration pair without saying what it
// bounds; nothing in this program reads it.
inline constexpr std::int64_t kNoteRegenerationBound = 2000;

}  // namespace kvz
