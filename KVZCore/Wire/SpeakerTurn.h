#pragma once
// One turn of a transcript.
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct SpeakerTurn {
  double start = 0;  // seconds from the start of the recording
  double end = 0;
  std::string text;
  std::string speaker;  // the speaker's label

  // "<speaker>-<start>-<end>-<hash of text>", times in their shortest round-trip form with ".0"
  // after a whole number ("2A-3.0-12.25-<hash>"). The hash is only stable within one run, so the
  // identity tells rows apart on screen and is never stored or sent.
  std::string identity() const;

  friend bool operator==(const SpeakerTurn& a, const SpeakerTurn& b) { return wire::equal(a, b); }

  static constexpr auto wireFields() {
    return std::tuple{wire::field("start", &SpeakerTurn::start),
                      wire::field("end", &SpeakerTurn::end),
                      wire::field("text", &SpeakerTurn::text),
                      wire::field("speaker", &SpeakerTurn::speaker)};
  }
};

}  // namespace kvz
