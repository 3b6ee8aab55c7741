#pragma once
// The state of one cleanup session: caption lines waiting to be sent, the chunk in flight, the
// cleaned paragraphs, the running summary and counters. Owned and changed by its runner only.
//
// A chunk is taken, stays in flight while the runner talks to the backend (and maybe retries or
// falls back to the device), and is finished by apply or keepRaw. Lines of a chunk left raw never
// reach the paragraphs, and after keepRaw(true) no chunk is taken any more, not even the flush,
// while new lines still queue.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVZCore/Captions/MacCaptionSpeaker.h"
#include "KVZCore/Captions/MacCleanedPanelView.h"
#include "KVZCore/Captions/MacCleanedParagraph.h"
#include "KVZCore/Captions/MacCleanupSource.h"
#include "KVZCore/Captions/MacLiveCleanupLine.h"
#include "KVZCore/Captions/MacLiveCleanupRequest.h"
#include "KVZCore/Captions/MacLiveCleanupResponse.h"

namespace kvz {

struct MacLiveCleanupSession {
  std::string sessionId;
  std::string locale;
  std::int64_t seq = 0;  // the next (or current) chunk's number: the count of finished chunks
  std::optional<std::string> summary;
  std::optional<MacCleanupSource> summarySource;
  std::vector<MacCleanedParagraph> paragraphs;
  std::vector<MacLiveCleanupLine> pending;
  std::vector<MacLiveCleanupLine> inFlight;
  bool retriedCurrentSeq = false;
  bool didFlush = false;  // the final flush was used, whether or not it found a chunk
  bool stopped = false;   // gave up sending for good
  std::int64_t serverCalls = 0;
  std::int64_t onDeviceChunks = 0;
  std::int64_t rawChunks = 0;
  std::int64_t nextParagraphID = 1;

  MacLiveCleanupSession(std::string id, std::string captionLocale);

  // Queues one finished caption line, trimmed; a blank line is dropped.
  void append(MacCaptionSpeaker speaker, std::string_view text, std::optional<double> startSec);

  // The next chunk: pending lines from the front up to the character budget (the first line always
  // goes, however long). None while stopped, while a chunk is in flight or when nothing is pending.
  std::optional<MacLiveCleanupRequest> takeChunk();

  // takeChunk once per session, for the final flush: lines beyond the budget stay pending.
  std::optional<MacLiveCleanupRequest> takeFlushChunk();

  // The chunk in flight is being sent a second time.
  void markRetried();

  // Merges the chunk's cleaned paragraphs and summary (an empty summary keeps the previous one)
  // and finishes the chunk.
  void apply(const MacLiveCleanupResponse& response, MacCleanupSource source);

  // Finishes the chunk uncleaned; with `stopTrying` the session takes no chunk any more.
  void keepRaw(bool stopTrying);

  MacCleanedPanelView panelView(bool working) const;
  bool hasPendingLines() const { return !pending.empty(); }
  bool hasInFlight() const { return !inFlight.empty(); }

  bool operator==(const MacLiveCleanupSession&) const = default;

 private:
  void finishChunk();
};

}  // namespace kvz
