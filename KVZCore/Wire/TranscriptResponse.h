#pragma once
// The transcript of a note: the whole text and its turns.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "KVZCore/Wire/SpeakerTurn.h"
#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct TranscriptResponse {
  std::optional<std::string> text;
  std::optional<std::vector<SpeakerTurn>> segments;  // in order; views treat none as empty

  friend bool operator==(const TranscriptResponse& a, const TranscriptResponse& b) { return wire::equal(a, b); }

  static constexpr auto wireFields() {
    return std::tuple{wire::field("text", &TranscriptResponse::text),
                      wire::field("segments", &TranscriptResponse::segments)};
  }
};

}  // namespace kvz
