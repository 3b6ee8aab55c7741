#pragma once
// Capture times for the blocks of a sound-server stream. The server tells no capture time per
// block; a source estimates it from the stream latency ("now" minus the age of the block's first
// frame). The reported latency jitters and wanders by tens of milliseconds while the stream itself
// delivers without a break, so the estimates place nothing except where a stream (re)starts.
//
// The first block anchors the stream at its estimate (never after "now": a monitor reports its
// frames ahead of time). Every later block continues right where the previous one ended, unless
// the stream really broke: the caller reports lost data (a hole, an overflow, a suspend, a move, a
// new stream), or the delivery shows the same jump as the estimate (the block is handed out about
// that much later than the stream's usual lag: the data stopped, as from an idle monitor; or that
// much earlier: a stretch was handed out again). Those re-anchor at the estimate; after lost data
// never on the audio already placed (what follows was captured later). A block that is
// merely handed out late (a starved client read late, or a server stalled and then handed out all
// it held) carries every frame: it is placed back to back.
//
// One estimate alone is not trusted to anchor: the first latency a stream reports can be the age
// of a timing snapshot taken before its data existed, far too large. Until a few estimates in a
// row agree with where the anchor put the stream, it is provisional: when instead a few in a row
// agree with each other on a time well later, the stream is re-anchored there (later only: moving it
// earlier would overwrite audio).
//
// Once confirmed, estimates alone move nothing: a latency that slides while the data keeps coming
// is the report's fault, not the stream's (some servers' reports wander by tens of milliseconds a
// second).
//
// A device clock runs a little fast or slow against the host clock, so a stream placed back to
// back drifts away from the host clock (and from the other channel). The drift is measured by the
// delivery: how far "now" lies past the end of the placed audio, taken as the least over a period
// of blocks (delivery can be late, never early, so the least is steady under load). A slow
// proportional-integral loop turns its change since the anchor into a rate correction for the
// stream's resampler, which stretches the audio instead of dropping or inserting samples. A step
// in the least lag from one period to the next, larger than drift can make, is the server
// changing the rhythm of its deliveries: the loop's target is learned again after it.
//
// Times are host-clock ticks; frame counts are at the rate of the samples that are placed (the
// resampler's output).
#include <cstdint>
#include <optional>

#include "KVZCore/Recording/BlockTime.h"

namespace kvz {

class CaptureClockSmoother {
 public:
  struct Settings {
    double sampleRate = 48000;
    double ticksPerSecond = 1e9;
    // An estimate this far from the back-to-back time is a jump: a real gap when the delivery
    // shows it too, otherwise a glitch of the latency report, ignored. Above the scheduling
    // delays of a loaded machine, which make deliveries look like short pauses.
    double gapSeconds = 0.1;
    // The delivery lag is the least over this much audio; the correction follows once per period.
    double periodSeconds = 2.0;
    // Time constant of the drift loop (critically damped), and the largest rate correction.
    double timeConstantSeconds = 15;
    double maxCorrection = 0.002;
    // The least lag changing by more than this from one period to the next is a change in how
    // the server hands out its data, not drift (which the correction's limit keeps far smaller).
    // A step that falls across two periods shows in one of them when it is twice this.
    double lagStepSeconds = 0.012;
    // How many estimates in a row confirm or correct a new anchor, how much later than it they
    // must agree on to correct it (far beyond the wander of the latency report), and for how much
    // audio after it a correction is still taken.
    int settleBlocks = 2;
    double staleSeconds = 0.25;
    double settleSeconds = 1.5;
  };

  enum class Decision {
    anchored,      // first block, or the caller reported lost data
    contiguous,    // placed right after the previous block
    deliveryJump,  // the delivery jumped about as much as the estimate: re-anchored at the estimate
    glitch,        // estimate far from the back-to-back time, the delivery not: placed back to back
    staleAnchor,   // the estimates after a provisional anchor agree on a later time: re-anchored there
  };

  // For logs: "anchored", "back to back", "ignored an outlying estimate", ...
  static const char* describe(Decision decision);

  explicit CaptureClockSmoother(Settings settings);

  // The time of a block of `frames` frames whose first frame was captured at about `estimate`,
  // handed out at host time `now` (the times between blocks show pauses in delivery), and whether
  // it continues the previous block. `discontinuity` says the stream lost data before this block
  // (a hole, an overflow, or the first block of a new stream), which re-anchors at the estimate,
  // but not before the end of what was placed.
  BlockTime stamp(std::uint64_t estimate, std::int64_t frames, std::uint64_t now, bool discontinuity = false);

  // The next block anchors afresh and the drift loop starts over (a new device).
  void reset();

  // How much to stretch the stream from now on: the resampler makes (1 + this) times as many
  // frames as it would. Negative for a device that runs fast. Within +-maxCorrection.
  double rateCorrection() const { return correction_; }

  Decision lastDecision() const { return lastDecision_; }
  // Signed seconds between the last estimate and the back-to-back time (0 after an anchor).
  double lastErrorSeconds() const { return lastError_; }
  const Settings& settings() const { return settings_; }

 private:
  double ticksFor(std::int64_t frames) const;
  double secondsOf(double ticks) const;
  void place(std::uint64_t estimate, std::int64_t frames, std::uint64_t now, bool discontinuity);
  bool deliveryShows(double jumpSeconds, double lagDeviation) const;
  void reanchor(std::uint64_t estimate, std::uint64_t now, Decision why);
  bool settleShowsStaleAnchor(double error, bool outlying);
  void followDrift(double lagSeconds, std::int64_t frames);

  Settings settings_;
  bool anchored_ = false;
  std::uint64_t anchor_ = 0;
  std::int64_t framesSinceAnchor_ = 0;
  double lastError_ = 0;
  Decision lastDecision_ = Decision::anchored;

  // While the anchor is provisional: estimates in a row that agree with it, and those in a row
  // that agree with each other on a later time (and that time).
  bool provisional_ = false;
  int confirming_ = 0;
  int disagreeing_ = 0;
  double disagreement_ = 0;  // seconds

  // The drift loop. The target lag is learned over the first period after each anchor.
  std::optional<double> targetLag_;   // seconds
  std::optional<double> firstLag_;    // the anchor block's lag, until the target is known
  std::optional<double> previousLeast_;  // the least lag of the period before
  double stepDeviation_ = 0;             // seconds; the deviation kept across a step in rhythm
  double periodLeast_ = 0;            // seconds; least lag of the period so far
  std::int64_t periodFrames_ = 0;
  double integral_ = 0;               // seconds x seconds
  double correction_ = 0;
};

}  // namespace kvz
