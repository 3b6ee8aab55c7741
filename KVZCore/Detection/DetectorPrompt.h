#pragma once
// What the meeting detector offers the user, and the Korean texts of each offer.
#include <string>
#include <variant>

#include "KVZCore/Detection/MeetingPlatform.h"

namespace kvz {

struct DetectorPrompt {
  struct StartForEvent {
    std::string eventId;
    std::string title;
    MeetingPlatform platform = MeetingPlatform::meet;
    double startsAt = 0;  // seconds since 1970
    friend bool operator==(const StartForEvent&, const StartForEvent&) = default;
  };
  struct StartForMicInUse {
    std::string appName;
    friend bool operator==(const StartForMicInUse&, const StartForMicInUse&) = default;
  };
  struct EndOfCall {
    friend bool operator==(const EndOfCall&, const EndOfCall&) = default;
  };

  std::variant<StartForEvent, StartForMicInUse, EndOfCall> kind;

  static DetectorPrompt startForEvent(std::string eventId, std::string title, MeetingPlatform platform,
                                      double startsAt = 0);
  static DetectorPrompt startForMicInUse(std::string appName);
  static DetectorPrompt endOfCall();

  bool isEndOfCall() const { return std::holds_alternative<EndOfCall>(kind); }

  std::string title() const;
  std::string body() const;
  std::string actionTitle() const;

  friend bool operator==(const DetectorPrompt&, const DetectorPrompt&) = default;
};

}  // namespace kvz
