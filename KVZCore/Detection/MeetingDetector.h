#pragma once
// The meeting detector's rules: when to offer to start a recording (a calendar meeting is about to
// begin, a call application took the microphone) or to stop one (both channels quiet for long).
// A plain value; every rule takes the current time (seconds since 1970) and reads no clock.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KVZCore/Detection/DetectorPrompt.h"
#include "KVZCore/Detection/DetectorSettings.h"
#include "KVZCore/Detection/MeetingEvent.h"

namespace kvz {

struct MeetingDetector {
  // A new hold is offered again only after the microphone was free this long.
  static constexpr double micRearmSeconds = 60;

  DetectorSettings settings;
  bool isRecording = false;
  std::set<std::string> promptedEvents;   // keys of events already offered
  bool callAppHoldsInput = false;
  bool micPromptedForThisHold = false;
  std::optional<double> quietSince;
  bool endPrompted = false;
  std::optional<double> releasedAt;

  MeetingDetector() = default;
  explicit MeetingDetector(DetectorSettings initialSettings) : settings(initialSettings) {}

  // Sets isRecording, clears quietSince and endPrompted; nothing else.
  void setRecording(bool recording);

  // At most one start offer: the earliest event in its window whose key was not offered yet.
  std::optional<DetectorPrompt> calendarTick(const std::vector<MeetingEvent>& events, double now);

  // Forgets the keys of events no longer in the list.
  void keepPrompted(const std::vector<MeetingEvent>& events);

  // A hold counts only when `holds` is true and `appName` is present.
  std::optional<DetectorPrompt> micInputChanged(bool holds, const std::optional<std::string>& appName, double now);

  // At most one end-of-call offer per recording. A level equal to the threshold is quiet; NaN is
  // not.
  std::optional<DetectorPrompt> levels(float me, float other, double now);

  // How long both channels have been quiet; never below 0.
  double quietSeconds(double now) const;

  friend bool operator==(const MeetingDetector&, const MeetingDetector&) = default;
};

}  // namespace kvz
