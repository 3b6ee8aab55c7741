#pragma once
// One cleaned paragraph of a cleanup session.
#include <cstdint>
#include <string>

#include "KVZCore/Captions/CaptionSpeaker.h"
#include "KVZCore/Captions/CleanupSource.h"

namespace kvz {

struct CleanedParagraph {
  std::int64_t id = 0;  // from 1 within its session, never reused
  CaptionSpeaker speaker = CaptionSpeaker::me;
  std::string text;
  CleanupSource source = CleanupSource::server;

  // The panel marks paragraphs cleaned on this computer.
  bool isOnDevice() const { return source == CleanupSource::onDevice; }

  bool operator==(const CleanedParagraph&) const = default;
};

}  // namespace kvz
