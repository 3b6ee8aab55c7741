#pragma once
// One stretch of time in which one Meet participant spoke, as the browser's clock gave it.
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct MeetSpeakingInterval {
  std::string name;    // cleaned speaker name
  double startMs = 0;  // milliseconds since 1970
  double endMs = 0;    // greater than startMs in everything the parser gives

  static constexpr auto wireFields() {
    return std::tuple{wire::field("name", &MeetSpeakingInterval::name),
                      wire::field("startMs", &MeetSpeakingInterval::startMs),
                      wire::field("endMs", &MeetSpeakingInterval::endMs)};
  }

  friend bool operator==(const MeetSpeakingInterval&, const MeetSpeakingInterval&) = default;
};

}  // namespace kvz
