#pragma once
// Merges cleaned (speaker, text) pairs into a session's paragraphs. One speaker's talk continues in
// one paragraph, across chunks too, until someone else speaks or the source changes.
#include <cstdint>
#include <vector>

#include "KVZCore/Captions/CleanedParagraph.h"
#include "KVZCore/Captions/CleanupSource.h"
#include "KVZCore/Captions/LiveCleanupWire.h"

namespace kvz::CleanedTranscript {

struct Appended {
  std::vector<CleanedParagraph> paragraphs;
  std::int64_t nextID = 1;
};

// Each non-blank pair extends the last paragraph when speaker and source match (joined by one
// space, the id kept), else becomes a new paragraph with the next id.
Appended append(std::vector<CleanedParagraph> paragraphs, const std::vector<LiveCleanupWire::ParsedParagraph>& parsed,
                CleanupSource source, std::int64_t nextID);

}  // namespace kvz::CleanedTranscript
