#pragma once
// Writes one recording session's two aligned channels (microphone, system audio) into
// fixed-length two-channel AAC segment files, keeps the session manifest current on disk at every
// segment boundary, and at the end joins the closed segments into "recording.m4a".
//
// A crash loses at most the segment being written: every closed segment is a complete file and
// the manifest says which ones those are. Segment indices stay contiguous: a segment index that
// ended up holding nothing usable (closed empty, or whose file could not be opened or completed)
// is opened again rather than skipped, because the join and the recovery stop at the first gap.
//
// No lock: after the first openSegment() every call comes from the capture engine's pump thread.
// totalFramesWritten() may be read from any thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "Capture/AacFileSettings.h"
#include "Capture/AacFileWriter.h"
#include "Capture/SegmentJoiner.h"
#include "KVZCore/Text/Date.h"
#include "KVZCore/Recording/RecordingManifest.h"
#include "KVZCore/Recording/SegmentRoller.h"

namespace welm {

class SegmentWriter {
 public:
  using JoinSegment = SegmentJoiner::Segment;

  struct Finished {
    std::filesystem::path file;  // the session's "recording.m4a"
    std::int64_t frames = 0;     // frames in it
  };

  // Sets up an empty manifest and a roller; writes nothing. `directory` must exist.
  SegmentWriter(std::filesystem::path directory, std::string id, kvz::Date startedAt, double sampleRate,
                double segmentSeconds, int bitRatePerChannel);
  SegmentWriter(const SegmentWriter&) = delete;
  SegmentWriter& operator=(const SegmentWriter&) = delete;

  // Appends equal-length blocks of both channels, cutting segments as the roller says. When no
  // segment is open (an open failed before), the next contiguous index is opened first. The first
  // error (kvz::CaptureError, AudioFileError, RecordingStore::WriteError) is thrown; what was
  // written before it stays written. Unequal lengths are std::invalid_argument.
  void write(std::span<const float> mic, std::span<const float> system);

  // Opens segment `index` and records it in the manifest (frames 0, not finished). A failing
  // file creation throws and changes nothing; a failing manifest write throws with the file open.
  // Right after a roll-over the encoder starts on the audio before the segment (see
  // AacFileWriter::lead), so the join shows no seam.
  void openSegment(std::int64_t index);

  // Closes the open segment, if any, and records its frames; it counts as finished only when
  // `finished` is true, it holds frames and its file was completed. Writes the manifest (not when
  // nothing was open). Throws the first failure after recording what it could.
  void closeCurrentSegment(bool finished);

  // After a wake: opens the next contiguous segment with a fresh roller, unless one is open.
  // Failure is reported as false; the next write() then tries the open again.
  bool startFreshSegment();

  // Closes the last segment, stores the silence counts, joins the closed run of segments into
  // "recording.m4a" and stamps the manifest. kvz::CaptureError::nothingRecorded when no segment
  // is in the closed run. A failed or cancelled join (SegmentJoiner::Cancelled) leaves no
  // "recording.m4a" and the manifest unfinished, for a later recovery. Call once; the writer is
  // done afterwards.
  Finished finish(std::vector<std::int64_t> silenceFramesByChannel, int bitRatePerChannel,
                  std::stop_token cancel = {});

  // Workers of a recording's join (at most).
  static constexpr int kJoinWorkers = 2;
  // Decodes `segments` in order and encodes them into a new `output` (replacing an existing
  // file), each cut to its frame count, on up to kJoinWorkers cores (SegmentJoiner). A segment
  // whose audio ends early contributes what it has. Returns the frames written. Memory does not
  // grow with length; a failure leaves no output. Stateless; any thread.
  static std::int64_t join(const std::vector<JoinSegment>& segments, const std::filesystem::path& output,
                           int bitRatePerChannel, double sampleRate, std::stop_token cancel = {});

  std::int64_t totalFramesWritten() const { return totalFramesWritten_.load(std::memory_order_relaxed); }
  const kvz::RecordingManifest& manifest() const { return manifest_; }
  const std::filesystem::path& directory() const { return directory_; }
  bool hasOpenSegment() const { return file_ != nullptr; }
  std::int64_t openSegmentIndex() const { return openSegmentIndex_; }
  std::int64_t framesInOpenSegment() const { return framesInOpenSegment_; }

 private:
  std::int64_t nextContiguousIndex() const;
  void reopenContiguous();
  void writeChunk(std::span<const float> mic, std::span<const float> system, const kvz::SegmentChunk& chunk);
  void closeSegment(bool finished, std::span<const float> tailMic, std::span<const float> tailSystem);
  void remember(const float* mic, const float* system, std::int64_t frames);
  void forgetRecent();
  kvz::RecordingManifest::Segment* entryFor(std::int64_t index);

  std::filesystem::path directory_;
  AacFileSettings settings_;
  kvz::SegmentRoller roller_;
  std::unique_ptr<AacFileWriter> file_;
  std::int64_t framesInOpenSegment_ = 0;
  std::int64_t openSegmentIndex_ = 0;
  kvz::RecordingManifest manifest_;
  std::atomic<std::int64_t> totalFramesWritten_ = 0;
  // The last frames written while the stream ran without a break: the next segment's lead.
  std::vector<float> recentMic_, recentSystem_;
};

}  // namespace welm
