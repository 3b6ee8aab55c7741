#pragma once
// Capture times for the blocks of a sound-server stream. The server tells no capture time per
// block; a source estimates it from the stream latency ("now" minus the age of the block's first
// frame). The reported latency jitters and wanders by tens of milliseconds while the stream itself
// delivers without a break, so the estimates place nothing except where a stream (re)starts.
//
// The first block anchors the stream at its estimate (never after "now": a monitor reports its
// frames ahead of time). Every later block continues right where the previous one ended, unless
// the stream really broke: the caller reports lost data (a hole, an overflow, a suspend, a move, a
// new stream), or the delivery and the estimate both jump alike from one block to the next (the
// block is handed out about that much later than the stream's usual lag: the data stopped, as from
// an idle monitor; or that much earlier: a stretch was handed out again). A lag that crept there
// is a starved server rendering late, no break. Those re-anchor at the estimate; after lost data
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
// second, while their delivery stays steady). But a server that skipped time (its daemon stood
// still and its clock went on without the lost stretch) hands out everything after it that much
// later for good: the delivery lag steps from one block to the next and stays there. When the
// delivery has stayed off by more than a step since such a step, on one side, neither growing nor
// shrinking (a backlog read out after a stall shrinks block by block), for a while, the step is
// held, and the stream is corrected once by the least of the delivery's offsets (later leaves
// silence where the audio is missing; earlier drops only what would overlap), so no disagreement
// is carried to the end of the recording. A stall is an event of the whole server: where another
// stream of the same server held a step to later that began at about the same moment, each is
// corrected by its own amount (a server drops a different whole number of its periods per
// stream, as little as one). Streams that come earlier together are a server shortening its
// latency: nothing was lost. A stream alone is corrected only for a step of more than a gap that its last estimates
// agree on: a smaller one of one stream may be its server changing the rhythm of its deliveries.
// Until a stream has delivered for a period after its anchor there is no usual lag to measure
// against, and nothing is corrected.
//
// Some servers' latency reports wander off the placement and stay there for good, or rise and fall
// back every few seconds: once a stream has delivered for a while after its anchor, its estimates
// are judged against their own median of the last few seconds, and a median that moved off the
// placement is set aside once (the delivery shows where the stream is), instead of every estimate
// being an outlier to the end of the recording.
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
#include <deque>
#include <optional>
#include <utility>
#include <vector>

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
    // The least step in the delivery that is followed: half of one period of a PipeWire graph
    // (2,048 frames at 48 kHz), above the jitter of a steady delivery.
    double stepSeconds = 0.02;
    // A held step: this much audio in a row (and at least steadyBlocks blocks) delivered more than
    // stepSeconds off the usual lag on one side, since the lag stepped there by as much from one
    // block to the next. A stream alone needs more than gapSeconds, and the last agreeingBlocks
    // estimates off the placement on that side, within gapSeconds of each other.
    double steadySeconds = 1.0;
    int steadyBlocks = 6;
    double steadySpreadSeconds = 0.03;
    int agreeingBlocks = 3;
    // Either way, the least offset of the latest steadyBlocks blocks must have held (moved by no
    // more than steadySpreadSeconds) for this long in delivery time: a backlog read out after a
    // stall lowers it block by block until the delivery is back at its usual lag, and a further
    // skip raises it.
    double holdSeconds = 0.5;
    // Steps of two streams of one server that began this close together are one event.
    double serverStepWindowSeconds = 0.25;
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
    // The estimates are judged against their median over this much audio, once there is as much
    // since the anchor (a correction keeps them): longer than a wandering report takes to fall back.
    double estimateWindowSeconds = 4;
  };

  enum class Decision {
    anchored,      // first block, or the caller reported lost data
    contiguous,    // placed right after the previous block
    deliveryJump,  // the delivery jumped about as much as the estimate: re-anchored at the estimate
    glitch,        // estimate far from the back-to-back time, the delivery not: placed back to back
    staleAnchor,   // the estimates after a provisional anchor agree on a later time: re-anchored there
    corrected,     // the delivery and the estimates lay off the placement for a while: moved once
    setAside,      // the estimates moved off the placement for good, the delivery not: placed back to back
    skipped,       // the caller said how much the stream threw away: placed that much after the previous block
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

  // The stream threw away `seconds` of audio right before its next block and otherwise goes on (a
  // server that moved it to another source, whose latency report afterwards does not show what it
  // dropped): that block is placed this much after the end of the previous one, whatever its
  // estimate says, and the stream's delivery is learned afresh from there. Lost data reported with
  // the block takes precedence.
  void skip(double seconds);

  // How much to stretch the stream from now on: the resampler makes (1 + this) times as many
  // frames as it would. Negative for a device that runs fast. Within +-maxCorrection.
  double rateCorrection() const { return correction_; }

  // Since a step in the delivery to later, a correction may yet move the blocks placed from the
  // step on later by the same amount (a caller that holds them places its silence at the step).
  bool mayMoveLater() const { return runSide_ > 0 && !runSettled_; }

  // The hand-out time of the first block of the latest step to later this stream held (whether or
  // not it was corrected for it): for the other streams of its server.
  std::optional<std::uint64_t> lastHeldStep() const { return lastHeldStep_; }
  // Another stream of the same server held a step that began at host time `at`.
  void noteServerStep(std::uint64_t at);

  Decision lastDecision() const { return lastDecision_; }
  // Signed seconds between the last estimate and the back-to-back time, less the estimates' median
  // once it is known (0 after an anchor; after a correction, how far the stream was moved; after
  // setting the estimates aside, how far off the placement their median lies; after a skip, the
  // audio skipped).
  double lastErrorSeconds() const { return lastError_; }
  const Settings& settings() const { return settings_; }

 private:
  double ticksFor(std::int64_t frames) const;
  double secondsOf(double ticks) const;
  void place(std::uint64_t estimate, std::int64_t frames, std::uint64_t now, bool discontinuity);
  bool deliveryShows(double jumpSeconds, double lagDeviation) const;
  void reanchor(std::uint64_t estimate, std::uint64_t now, Decision why);
  bool settleShowsStaleAnchor(double error, bool outlying);
  std::optional<double> steadyShift(double error, double lagSeconds, std::int64_t frames, double jump,
                                    std::uint64_t now);
  bool serverSteppedWithRun() const;
  double estimateMedian(double error, std::int64_t frames);
  bool runHeld(std::uint64_t now) const;
  void endRun();
  void correct(std::uint64_t expected, double shiftSeconds, std::uint64_t now);
  void followDrift(double lagSeconds, std::int64_t frames);

  Settings settings_;
  std::optional<double> pendingSkip_;  // seconds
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

  // A steady disagreement: the stream's usual lag (the drift loop's latest target, kept across a
  // correction, which is measured against it), the run of blocks delivered off it on one side
  // (the usual lag when it began, their audio and least offset, the latest offsets), and the
  // latest estimates.
  double previousLagDeviation_ = 0;  // seconds, the last block's
  std::optional<double> previousLag_;  // seconds, the last block's
  double previousError_ = 0;         // seconds, the last block's
  std::optional<double> usualLag_;  // seconds
  double runReference_ = 0;         // seconds
  int runSide_ = 0;                 // +1 later, -1 earlier, 0 no run
  int runBlocks_ = 0;
  std::int64_t runFrames_ = 0;
  double runLeast_ = 0;              // seconds, the least offset of the latest blocks, signed
  double runMark_ = 0;               // seconds, that least when it last moved by a spread
  std::uint64_t runHeldSince_ = 0;   // host time it did
  std::uint64_t runStartedAt_ = 0;   // hand-out time of its first block
  bool runSettled_ = false;          // held a while without moving
  std::optional<std::uint64_t> lastHeldStep_;
  std::vector<std::uint64_t> serverSteps_;  // the other streams' latest held steps
  std::vector<double> recentOffsets_;  // the last steadyBlocks offsets, signed
  std::vector<double> recentErrors_;   // the last agreeingBlocks errors, signed

  // The estimates since the anchor (error in seconds, frames), the last estimateWindowSeconds of
  // them, and the median last set aside.
  std::deque<std::pair<double, std::int64_t>> estimateErrors_;
  std::int64_t estimateFrames_ = 0;
  double median_ = 0;
  std::int64_t medianAge_ = -1;  // frames since the median was taken; -1 before
  double setAsideMedian_ = 0;
  bool correctedLast_ = false;  // the anchor is a correction's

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
