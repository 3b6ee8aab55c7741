#pragma once
// One finished caption line waiting to be cleaned up by the backend.
#include <optional>
#include <string>

#include "KVZCore/Captions/CaptionSpeaker.h"

namespace kvz {

struct LiveCleanupLine {
  CaptionSpeaker speaker = CaptionSpeaker::me;
  std::string text;                // already trimmed when queued
  std::optional<double> startSec;  // seconds from the recording's start; none when unknown

  bool operator==(const LiveCleanupLine&) const = default;
};

}  // namespace kvz
