#pragma once
// Merges cleaned (speaker, text) pairs into a session's paragraphs. One speaker's talk continues in
// one paragraph, across chunks too, until someone else speaks or the source changes.
#include <cstdint>
#include <vector>

#include "KVZCore/Captions/MacCleanedParagraph.h"
#include "KVZCore/Captions/MacCleanupSource.h"
#include "KVZCore/Captions/MacLiveCleanupWire.h"

namespace kvz::MacCleanedTranscript {

struct Appended {
  std::vector<MacCleanedParagraph> paragraphs;
  std::int64_t nextID = 1;
};

// Each non-blank pair extends the last paragraph when speaker and source match (joined by one
// space, the id kept), else becomes a new paragraph with the next id.
Appended append(std::vector<MacCleanedParagraph> paragraphs, const std::vector<MacLiveCleanupWire::ParsedParagraph>& parsed,
                MacCleanupSource source, std::int64_t nextID);

}  // namespace kvz::MacCleanedTranscript
