#pragma once
// The meeting metadata sent with a recording as "meetingMeta": who of the matched Meet call spoke,
// and when.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "KVZCore/Meet/MeetCall.h"
#include "KVZCore/Meet/MeetSpeakingInterval.h"
#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct MeetingMetaPayload {
  static constexpr std::string_view meetPlatform = "meet";
  static constexpr std::size_t maxParticipants = 50;
  static constexpr std::size_t maxIntervals = 5000;
  static constexpr std::size_t maxEncodedBytes = 65536;

  std::string platform{meetPlatform};
  std::vector<std::string> participants;
  std::vector<MeetSpeakingInterval> speakerTimeline;
  double recordingStartedAtMs = 0;

  // From a usable call: its intervals that end after the recording start, sorted by start (stable),
  // at most 5000; the call's participants who appear in them, in call order, at most 50. None when
  // the call is not usable or no interval or participant is left.
  static std::optional<MeetingMetaPayload> make(const MeetCall& call, double recordingStartedAtMs);

  // Compact JSON, "/" unescaped; none when encoding fails or it is longer than 65536 bytes.
  std::optional<std::string> jsonString() const;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("platform", &MeetingMetaPayload::platform),
                      wire::field("participants", &MeetingMetaPayload::participants),
                      wire::field("speakerTimeline", &MeetingMetaPayload::speakerTimeline),
                      wire::field("recordingStartedAtMs", &MeetingMetaPayload::recordingStartedAtMs)};
  }

  friend bool operator==(const MeetingMetaPayload&, const MeetingMetaPayload&) = default;
};

}  // namespace kvz
