#pragma once
// A sample utterance of one speaker; the order of a note's samples is the order of its speakers.
#include <optional>
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct SpeakerSample {
  std::string label;
  std::string text;
  std::optional<double> start;  // seconds from the start of the recording

  // Two samples of one speaker share it.
  const std::string& identity() const { return label; }

  friend bool operator==(const SpeakerSample& a, const SpeakerSample& b) { return wire::equal(a, b); }

  static constexpr auto wireFields() {
    return std::tuple{wire::field("label", &SpeakerSample::label),
                      wire::field("text", &SpeakerSample::text),
                      wire::field("start", &SpeakerSample::start)};
  }
};

}  // namespace kvz
