/*
 * Moves caption lines from pending to inFlight and merges the cleaned result into paragraphs and
 * summary. A non-empty inFlight marks a chunk as under way, and takeChunk refuses another until
 * apply or keepRaw reaches finishChunk. seq advances only there, so a request and its retry share
 * one number.
 */
#include "KVZCore/Captions/LiveCleanupSession.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "KVZCore/Captions/CleanedTranscript.h"
#include "KVZCore/Captions/LiveCleanupPolicy.h"
#include "KVZCore/Captions/LiveCleanupWire.h"
#include "KVZCore/Text/Text.h"

namespace kvz {

LiveCleanupSession::LiveCleanupSession(std::string id, std::string captionLocale)
    : sessionId(std::move(id)), locale(std::move(captionLocale)) {}

void LiveCleanupSession::append(CaptionSpeaker speaker, std::string_view text, std::optional<double> startSec) {
  std::string trimmed = text::trimmed(text);
  if (trimmed.empty()) return;
  pending.push_back({speaker, std::move(trimmed), startSec});
}

std::optional<LiveCleanupRequest> LiveCleanupSession::takeChunk() {
  if (stopped || !inFlight.empty() || pending.empty()) return std::nullopt;
  std::size_t taken = 0;
  std::size_t total = 0;
  for (const LiveCleanupLine& line : pending) {
    const std::size_t characters = text::graphemeCount(line.text);
    // Lines of 4000, 1500 and 1000 characters give a chunk of the first two, since 6500 exceeds
    // 6000. A first line of 7000 goes alone.
    if (taken > 0 && total + characters > static_cast<std::size_t>(LiveCleanupPolicy::maxChunkCharacters)) break;
    total += characters;
    ++taken;
  }
  const auto end = pending.begin() + static_cast<std::ptrdiff_t>(taken);
  inFlight.assign(std::make_move_iterator(pending.begin()), std::make_move_iterator(end));
  // Removes the moved-from lines; it has to follow the move, as erasing invalidates the iterators.
  pending.erase(pending.begin(), end);
  retriedCurrentSeq = false;
  return LiveCleanupRequest{sessionId, seq, locale, inFlight, summary};
}

std::optional<LiveCleanupRequest> LiveCleanupSession::takeFlushChunk() {
  if (didFlush) return std::nullopt;
  didFlush = true;
  return takeChunk();
}

void LiveCleanupSession::markRetried() { retriedCurrentSeq = true; }

void LiveCleanupSession::apply(const LiveCleanupResponse& response, CleanupSource source) {
  CleanedTranscript::Appended merged =
      CleanedTranscript::append(std::move(paragraphs), LiveCleanupWire::paragraphs(response), source, nextParagraphID);
  // The list was moved out for the merge, so it must be put back, together with the id counter
  // that keeps new ids unique.
  paragraphs = std::move(merged.paragraphs);
  nextParagraphID = merged.nextID;
  // Summary and source change together: a blank on-device summary after a server one leaves both
  // as they were, so panelView's flag still fits the text shown.
  if (std::string trimmed = text::trimmed(response.summary); !trimmed.empty()) {
    summary = std::move(trimmed);
    summarySource = source;
  }
  if (source == CleanupSource::onDevice) {
    ++onDeviceChunks;
  } else {
    // Counts applied answers, not sends, so a chunk that succeeds on its retry adds one.
    ++serverCalls;
  }
  finishChunk();
}

void LiveCleanupSession::keepRaw(bool stopTrying) {
  if (stopTrying) stopped = true;
  ++rawChunks;
  finishChunk();
}

CleanedPanelView LiveCleanupSession::panelView(bool working) const {
  return {summary, summarySource == CleanupSource::onDevice, paragraphs, working};
}

void LiveCleanupSession::finishChunk() {
  inFlight.clear();
  retriedCurrentSeq = false;
  // Raw chunks use up a number as well, so the next chunk never reuses theirs.
  ++seq;
}

}  // namespace kvz
