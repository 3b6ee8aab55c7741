#pragma once
// Capture times for the blocks of a sound-server stream. The server tells no capture time per
// block; a source estimates it from the stream latency ("now" minus the age of the block's first
// frame), and that estimate jitters by a millisecond or so from block to block. Placing every block
// at its raw estimate would make the channel timeline insert or trim a few samples at every block.
// The smoother keeps blocks back to back while the estimates agree with that, and moves the anchor
// only for a real gap (data the stream never delivered: an idle monitor, an overflow, a hole) or
// once the device clock has drifted measurably from the host clock. A block is never stamped so
// that it would end after "now".
//
// Times are host-clock ticks; frame counts are at the stream's own rate.
#include <cstdint>
#include <vector>

namespace kvz {

class CaptureClockSmoother {
 public:
  struct Settings {
    double sampleRate = 48000;
    double ticksPerSecond = 1e9;
    // Estimates within this of the back-to-back time keep the blocks back to back. The device
    // clock drifting from the host clock moves the anchor once every estimate of a window of
    // blocks is off by more than this, in the same direction: delivery jitter, which makes
    // single estimates late (or early), never does.
    double driftToleranceSeconds = 0.005;
    // An estimate this far from the back-to-back time is a real gap (or a jump of the stream's
    // clock) and re-anchors at once. Above the delivery jitter of a source whose estimates are
    // its arrival times (a monitor delivers in the sink's render chunks, some tens of ms).
    double gapSeconds = 0.06;
    // Blocks in the drift window.
    int driftWindow = 16;
  };

  enum class Decision {
    anchored,     // first block, or the caller reported lost data
    contiguous,   // placed right after the previous block
    gap,          // estimate far from the back-to-back time: re-anchored at the estimate
    drift,        // the whole drift window off in one direction: re-anchored by the smallest offset
    heldBack,     // would have ended in the future: re-anchored so that it ends now
  };

  explicit CaptureClockSmoother(Settings settings);

  // The host time of the first frame of a block of `frames` frames whose first frame was captured
  // at about `estimate`, seen at host time `now`. `discontinuity` says the stream lost data before
  // this block (a hole or an overflow), which re-anchors at the estimate.
  std::uint64_t stamp(std::uint64_t estimate, std::int64_t frames, std::uint64_t now, bool discontinuity = false);

  // The next block anchors afresh (a new stream, a resume after sleep).
  void reset();

  Decision lastDecision() const { return lastDecision_; }
  // Signed seconds between the last estimate and the back-to-back time (0 after an anchor).
  double lastErrorSeconds() const { return lastError_; }
  const Settings& settings() const { return settings_; }

 private:
  double ticksFor(std::int64_t frames) const;
  std::uint64_t reanchor(std::uint64_t at, Decision why);

  Settings settings_;
  bool anchored_ = false;
  std::uint64_t anchor_ = 0;
  std::int64_t framesSinceAnchor_ = 0;
  std::vector<double> recentErrors_;  // seconds, the drift window
  double lastError_ = 0;
  Decision lastDecision_ = Decision::anchored;
};

}  // namespace kvz
