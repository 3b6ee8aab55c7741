#pragma once
// Joins a recording's segments into one AAC file on several cores: the capture engine's stop and
// the recovery of an interrupted session both end here.
//
// The joined stream (each segment cut to its frame count, one after another) is cut into pieces
// of about ten seconds on the encoder's frame grid (kvz::JoinPlan). Workers decode and encode the
// pieces independently, each with the audio just around it, so that the pieces meet as cleanly as
// the segments' own seams; the calling thread writes the pieces' packets in order into one file.
// Memory stays bounded whatever the length: a worker holds one decoder, one encoder and a block of
// samples, only a few pieces' packets wait for their turn, and the file's index waits on disk
// (BoundedM4aMuxer).
//
// The file appears only complete: it is written under a temporary name beside the output
// ("recording.joining.m4a" for "recording.m4a") and put in place at the end. A failure or a
// cancellation removes it; the segments are only read.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <stop_token>
#include <vector>

namespace welm {

class SegmentJoiner {
 public:
  // One segment to join and the frames the manifest records for it. The decoder gives back a
  // segment's encoder padding as extra frames, so the join cuts each segment to this count.
  struct Segment {
    std::filesystem::path file;
    std::int64_t frames = 0;
  };

  struct Options {
    int workers = defaultWorkers();
    std::int64_t pieceFrames = 512 * 1024;  // about 11 s at 48 kHz; rounded up to the encoder's grid
  };

  // The join was cancelled; no output was left behind.
  class Cancelled : public std::runtime_error {
   public:
    Cancelled() : std::runtime_error("the join was cancelled") {}
  };

  // The cores but one (kept for the UI and the next recording's capture), at least one.
  static int defaultWorkers();

  // Joins `segments` in order into a new `output` (an existing file is removed first) with the
  // AAC settings of every segment (aacSegmentSettings). A segment whose audio ends early gives
  // what it has. Returns the frames written. Throws kvz::CaptureError (nothingRecorded for an
  // empty list, formatUnavailable "read buffer for <name>" for a segment that is not two channels
  // at `sampleRate`), AudioFileError (a segment that cannot be read or decoded, or the output),
  // std::filesystem::filesystem_error, or Cancelled once `cancel` is requested (workers stop
  // within a block of audio). Any thread; blocks until the workers are done.
  static std::int64_t join(const std::vector<Segment>& segments, const std::filesystem::path& output,
                           int bitRatePerChannel, double sampleRate, std::stop_token cancel, Options options);
  // With the default options.
  static std::int64_t join(const std::vector<Segment>& segments, const std::filesystem::path& output,
                           int bitRatePerChannel, double sampleRate, std::stop_token cancel = {});
};

}  // namespace welm
