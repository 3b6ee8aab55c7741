#pragma once
// A recording-session record of the core's public surface. Not the session "manifest.json" of the
// recording engine; nothing in this program reads or writes one.
#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct RecordingSessionManifest {
  std::string sessionId;
  double startedAt = 0;
  std::optional<std::string> userId;
  std::string source;
  std::optional<std::string> meetingType;
  std::vector<std::string> segments;
  std::optional<std::string> currentSegment;
  double capturedSeconds = 0;
  std::optional<std::string> context;

  // "segments", then "currentSegment" when set and not already listed.
  std::vector<std::string> allSegments() const {
    std::vector<std::string> out = segments;
    if (currentSegment && std::find(out.begin(), out.end(), *currentSegment) == out.end()) out.push_back(*currentSegment);
    return out;
  }

  static constexpr auto wireFields() {
    return std::tuple{wire::field("sessionId", &RecordingSessionManifest::sessionId),
                      wire::field("startedAt", &RecordingSessionManifest::startedAt),
                      wire::field("userId", &RecordingSessionManifest::userId),
                      wire::field("source", &RecordingSessionManifest::source),
                      wire::field("meetingType", &RecordingSessionManifest::meetingType),
                      wire::field("segments", &RecordingSessionManifest::segments),
                      wire::field("currentSegment", &RecordingSessionManifest::currentSegment),
                      wire::field("capturedSeconds", &RecordingSessionManifest::capturedSeconds),
                      wire::field("context", &RecordingSessionManifest::context)};
  }

  friend bool operator==(const RecordingSessionManifest& a, const RecordingSessionManifest& b) {
    return wire::equal(a, b);
  }
};

}  // namespace kvz
