#include "KVZCore/Captions/MacLiveCleanupSession.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "KVZCore/Captions/MacCleanedTranscript.h"
#include "KVZCore/Captions/MacLiveCleanupPolicy.h"
#include "KVZCore/Captions/MacLiveCleanupWire.h"
#include "KVZCore/Text/Text.h"

namespace kvz {

MacLiveCleanupSession::MacLiveCleanupSession(std::string id, std::string captionLocale)
    : sessionId(std::move(id)), locale(std::move(captionLocale)) {}

void MacLiveCleanupSession::append(MacCaptionSpeaker speaker, std::string_view text, std::optional<double> startSec) {
  std::string trimmed = text::trimmed(text);
  if (trimmed.empty()) return;
  pending.push_back({speaker, std::move(trimmed), startSec});
}

std::optional<MacLiveCleanupRequest> MacLiveCleanupSession::takeChunk() {
  if (stopped || !inFlight.empty() || pending.empty()) return std::nullopt;
  std::size_t taken = 0;
  std::size_t total = 0;
  for (const MacLiveCleanupLine& line : pending) {
    const std::size_t characters = text::graphemeCount(line.text);
    if (taken > 0 && total + characters > static_cast<std::size_t>(MacLiveCleanupPolicy::maxChunkCharacters)) break;
    total += characters;
    ++taken;
  }
  const auto end = pending.begin() + static_cast<std::ptrdiff_t>(taken);
  inFlight.assign(std::make_move_iterator(pending.begin()), std::make_move_iterator(end));
  pending.erase(pending.begin(), end);
  retriedCurrentSeq = false;
  return MacLiveCleanupRequest{sessionId, seq, locale, inFlight, summary};
}

std::optional<MacLiveCleanupRequest> MacLiveCleanupSession::takeFlushChunk() {
  if (didFlush) return std::nullopt;
  didFlush = true;
  return takeChunk();
}

void MacLiveCleanupSession::markRetried() { retriedCurrentSeq = true; }

void MacLiveCleanupSession::apply(const MacLiveCleanupResponse& response, MacCleanupSource source) {
  MacCleanedTranscript::Appended merged =
      MacCleanedTranscript::append(std::move(paragraphs), MacLiveCleanupWire::paragraphs(response), source, nextParagraphID);
  paragraphs = std::move(merged.paragraphs);
  nextParagraphID = merged.nextID;
  if (std::string trimmed = text::trimmed(response.summary); !trimmed.empty()) {
    summary = std::move(trimmed);
    summarySource = source;
  }
  if (source == MacCleanupSource::onDevice) {
    ++onDeviceChunks;
  } else {
    ++serverCalls;
  }
  finishChunk();
}

void MacLiveCleanupSession::keepRaw(bool stopTrying) {
  if (stopTrying) stopped = true;
  ++rawChunks;
  finishChunk();
}

MacCleanedPanelView MacLiveCleanupSession::panelView(bool working) const {
  return {summary, summarySource == MacCleanupSource::onDevice, paragraphs, working};
}

void MacLiveCleanupSession::finishChunk() {
  inFlight.clear();
  retriedCurrentSeq = false;
  ++seq;
}

}  // namespace kvz
