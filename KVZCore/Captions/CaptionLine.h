#pragma once
// One displayed caption line.
#include <cstdint>
#include <string>

#include "KVZCore/Captions/CaptionSpeaker.h"

namespace kvz {

struct CaptionLine {
  std::int64_t id = 0;  // handed out by the feed; the line's identity for list diffing
  CaptionSpeaker speaker = CaptionSpeaker::me;
  std::string text;  // trimmed, never empty
  bool isVolatile = false;  // a guess of the recognizer that its next result may replace

  // Texts compare byte for byte: a changed result is a change of the line.
  bool operator==(const CaptionLine&) const = default;
};

}  // namespace kvz
