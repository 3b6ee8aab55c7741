/*
 * Turns a usable call into a payload of bounded size and serializes it. make() filters, sorts and
 * cuts the intervals before it picks participants, because only names that speak in the remaining
 * intervals are kept.
 */
#include "KVZCore/Meet/MeetingMetaPayload.h"

#include <algorithm>
#include <set>

#include "KVZCore/Text/Text.h"

namespace kvz {

std::optional<MeetingMetaPayload> MeetingMetaPayload::make(const MeetCall& call, double recordingStartedAtMs) {
  if (!call.isUsable()) return std::nullopt;
  std::vector<MeetSpeakingInterval> timeline;
  for (const MeetSpeakingInterval& interval : call.speakerTimeline) {
    // An interval that straddles the recording start keeps its own startMs: for a start of 1000,
    // 800 to 1200 stays and 400 to 1000 goes. Empty and reversed intervals go as well.
    if (interval.endMs > recordingStartedAtMs && interval.endMs > interval.startMs) timeline.push_back(interval);
  }
  std::stable_sort(timeline.begin(), timeline.end(),
                   [](const MeetSpeakingInterval& a, const MeetSpeakingInterval& b) { return a.startMs < b.startMs; });
  if (timeline.empty()) return std::nullopt;
  // Cutting after the sort keeps the earliest intervals.
  if (timeline.size() > maxIntervals) timeline.resize(maxIntervals);

  std::set<std::string, text::CanonicalLess> speakers;
  for (const MeetSpeakingInterval& interval : timeline) speakers.insert(interval.name);
  std::vector<std::string> participants;
  for (const std::string& name : call.participants) {
    if (speakers.contains(name)) participants.push_back(name);
  }
  if (participants.empty()) return std::nullopt;
  if (participants.size() > maxParticipants) participants.resize(maxParticipants);

  MeetingMetaPayload payload;
  payload.participants = std::move(participants);
  payload.speakerTimeline = std::move(timeline);
  payload.recordingStartedAtMs = recordingStartedAtMs;
  return payload;
}

std::optional<std::string> MeetingMetaPayload::jsonString() const {
  std::string text;
  try {
    text = json::serialize(wire::encode(*this));
  } catch (const JsonEncodeError&) {
    return std::nullopt;
  }
  // Counts bytes, not characters; exactly maxEncodedBytes still passes.
  if (text.size() > maxEncodedBytes) return std::nullopt;
  return text;
}

}  // namespace kvz
