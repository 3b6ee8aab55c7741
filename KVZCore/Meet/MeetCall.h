#pragma once
// One Meet call put together from every spool line that carries its id.
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Meet/MeetSpeakingInterval.h"

namespace kvz {

struct MeetCall {
  std::string callId;                          // never empty
  std::optional<std::string> meetingCode;      // from the latest "call_start"
  double startedAtMs = 0;
  std::optional<double> endedAtMs;             // absent until a "call_end"
  std::vector<std::string> participants;       // cleaned, without the user, each once
  std::vector<MeetSpeakingInterval> speakerTimeline;
  std::optional<std::string> selfName;         // trimmed of spaces and tabs
  bool selectorsBroken = false;                // sticky once set

  // Not broken, ended, with at least one participant and one interval.
  bool isUsable() const;
  // The end when the call has one, else its start.
  double endOrStartMs() const;

  friend bool operator==(const MeetCall&, const MeetCall&) = default;
};

}  // namespace kvz
