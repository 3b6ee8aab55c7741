#pragma once
// Capture times for the blocks of a sound-server stream. The server tells no capture time per
// block; a source estimates it from the stream latency ("now" minus the age of the block's first
// frame), and that estimate jitters by a millisecond or so from block to block. Placing every block
// at its raw estimate would make the channel timeline insert or trim a few samples at every block.
// The smoother keeps blocks back to back while the estimates agree with that, and moves the anchor
// only for a real gap (data the stream never delivered: an idle monitor, an overflow, a hole; or a
// jump back when the server re-renders what it already sent) or once the device clock has drifted
// measurably from the host clock.
//
// The latency reports behind the estimates glitch by tens of milliseconds, and can stay off for
// many blocks while the stream delivers without a break; such a stream must not lose audio or gain
// silence over them. So a jump re-anchors at once only with solid evidence: the caller reports
// lost data, or the delivery shows the same jump (the host time since the previous block exceeds
// this block's duration by about the jump: the data really stopped, as from an idle monitor; or
// falls short of it by about the jump: a stretch was handed out again). Any other jump is placed
// back to back and only counts toward the drift window, which follows it once a whole window of
// estimates agrees, by the smallest offset; a lone outlier never moves the anchor.
//
// A block is never stamped with a time after "now" (its first frame cannot have been captured
// later than it was handed out). A monitor reports its frames ahead of time (the output renders
// before it plays), and so may a source built on one; the back-to-back times are then held back by
// a steady amount: it grows at once when a block would start in the future, and shrinks only when
// a whole window of blocks had room to spare. Delivery jitter therefore never moves the stamps.
//
// Times are host-clock ticks; frame counts are at the stream's own rate.
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace kvz {

class CaptureClockSmoother {
 public:
  struct Settings {
    double sampleRate = 48000;
    double ticksPerSecond = 1e9;
    // Estimates within this of the back-to-back time keep the blocks back to back. Drift moves
    // the anchor once every estimate of a window of blocks is off by more than this in the same
    // direction, by the smallest of those offsets; the hold-back shrinks the same way.
    double driftToleranceSeconds = 0.005;
    // An estimate this far from the back-to-back time is a jump: a real gap when the delivery
    // shows it too, otherwise a glitch of the latency report until a whole window confirms it.
    double gapSeconds = 0.025;
    // Length of the drift and hold-back windows, in seconds of audio.
    double windowSeconds = 2.0;
  };

  enum class Decision {
    anchored,      // first block, or the caller reported lost data
    contiguous,    // placed right after the previous block
    gap,           // a whole window far from the back-to-back time: re-anchored by the smallest jump
    deliveryJump,  // the delivery jumped about as much as the estimate: re-anchored at the estimate
    glitch,        // estimate far from the back-to-back time, the delivery not: placed back to back
    drift,         // the whole window off in one direction: re-anchored by the smallest offset
    heldBack,      // would have started in the future: the hold-back grew so that it starts now
    released,      // the whole window had room to spare: the hold-back shrank
  };

  // For logs: "anchored", "back to back", "ignored an outlying estimate", ...
  static const char* describe(Decision decision);

  explicit CaptureClockSmoother(Settings settings);

  // The host time of the first frame of a block of `frames` frames whose first frame was captured
  // at about `estimate`, handed out at host time `now` (the times between blocks show pauses in
  // delivery). `discontinuity` says the stream lost data before this block (a hole or an
  // overflow), which re-anchors at the estimate.
  std::uint64_t stamp(std::uint64_t estimate, std::int64_t frames, std::uint64_t now, bool discontinuity = false);

  // The next block anchors afresh and nothing is held back (a new stream).
  void reset();

  Decision lastDecision() const { return lastDecision_; }
  // Signed seconds between the last estimate and the back-to-back time (0 after an anchor).
  double lastErrorSeconds() const { return lastError_; }
  // Seconds the stamps are held back from the back-to-back times.
  double holdBackSeconds() const;
  const Settings& settings() const { return settings_; }

 private:
  double ticksFor(std::int64_t frames) const;
  void place(std::uint64_t estimate, std::int64_t frames, std::uint64_t now, bool discontinuity);
  bool deliveryShows(double jumpSeconds, std::int64_t frames, std::uint64_t now) const;
  std::uint64_t holdBack(std::uint64_t time, std::uint64_t now, std::int64_t frames);

  Settings settings_;
  bool anchored_ = false;
  std::uint64_t anchor_ = 0;
  std::int64_t framesSinceAnchor_ = 0;
  // Values over the last windowSeconds of blocks, with the frames of each block.
  struct Window {
    std::deque<std::pair<double, std::int64_t>> entries;
    std::int64_t frames = 0;
    // Adds a value; true once the window spans `length` frames.
    bool push(double value, std::int64_t blockFrames, std::int64_t length);
    double min() const;
    double max() const;
    void clear();
  };

  std::int64_t windowFrames() const;

  Window recentErrors_;        // seconds
  std::uint64_t holdBack_ = 0;  // ticks
  Window recentRoom_;          // seconds between a held-back block's start and now
  double lastError_ = 0;
  Decision lastDecision_ = Decision::anchored;
  std::optional<std::uint64_t> previousNow_;
};

}  // namespace kvz
