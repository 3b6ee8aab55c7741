#pragma once
// One cleaned paragraph of a cleanup session.
#include <cstdint>
#include <string>

#include "KVZCore/Captions/MacCaptionSpeaker.h"
#include "KVZCore/Captions/MacCleanupSource.h"

namespace kvz {

struct MacCleanedParagraph {
  std::int64_t id = 0;  // from 1 within its session, never reused
  MacCaptionSpeaker speaker = MacCaptionSpeaker::me;
  std::string text;
  MacCleanupSource source = MacCleanupSource::server;

  // The panel marks paragraphs cleaned on this computer.
  bool isOnDevice() const { return source == MacCleanupSource::onDevice; }

  bool operator==(const MacCleanedParagraph&) const = default;
};

}  // namespace kvz
