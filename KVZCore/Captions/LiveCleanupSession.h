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

#include "KVZCore/Captions/CaptionSpeaker.h"
#include "KVZCore/Captions/CleanedPanelView.h"
#include "KVZCore/Captions/CleanedParagraph.h"
#include "KVZCore/Captions/CleanupSource.h"
#include "KVZCore/Captions/LiveCleanupLine.h"
#include "KVZCore/Captions/LiveCleanupRequest.h"
#include "KVZCore/Captions/LiveCleanupResponse.h"

namespace kvz {

struct LiveCleanupSession {
  std::string sessionId;
  std::string locale;
  std::int64_t seq = 0;  // the next (or current) chunk's number: the count of finished chunks
  std::optional<std::string> summary;
  std::optional<CleanupSource> summarySource;
  std::vector<CleanedParagraph> paragraphs;
  std::vector<LiveCleanupLine> pending;
  std::vector<LiveCleanupLine> inFlight;
  bool retriedCurrentSeq = false;
  bool didFlush = false;  // the final flush was used, whether or not it found a chunk
  bool stopped = false;   // gave up sending for good
  std::int64_t serverCalls = 0;
  std::int64_t onDeviceChunks = 0;
  std::int64_t rawChunks = 0;
  std::int64_t nextParagraphID = 1;

  LiveCleanupSession(std::string id, std::string captionLocale);

  // Queues one finished caption line, trimmed; a blank line is dropped.
  void append(CaptionSpeaker speaker, std::string_view text, std::optional<double> startSec);

  // The next chunk: pending lines from the front up to the character budget (the first line always
  // goes, however long). None while stopped, while a chunk is in flight or when nothing is pending.
  std::optional<LiveCleanupRequest> takeChunk();

  // takeChunk once per session, for the final flush: lines beyond the budget stay pending.
  std::optional<LiveCleanupRequest> takeFlushChunk();

  // The chunk in flight is being sent a second time.
  void markRetried();

  // Merges the chunk's cleaned paragraphs and summary (an empty summary keeps the previous one)
  // and finishes the chunk.
  void apply(const LiveCleanupResponse& response, CleanupSource source);

  // Finishes the chunk uncleaned; with `stopTrying` the session takes no chunk any more.
  void keepRaw(bool stopTrying);

  CleanedPanelView panelView(bool working) const;
  bool hasPendingLines() const { return !pending.empty(); }
  bool hasInFlight() const { return !inFlight.empty(); }

  bool operator==(const LiveCleanupSession&) const = default;

 private:
  void finishChunk();
};

}  // namespace kvz
