#include "KVZCore/Recording/CaptureClockSmoother.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kvz {

namespace {

// Signed difference a - b in ticks, as a double (host times stay far below 2^53 ns in practice).
double signedDifference(std::uint64_t a, std::uint64_t b) {
  return a >= b ? static_cast<double>(a - b) : -static_cast<double>(b - a);
}

std::uint64_t offsetBy(std::uint64_t base, double ticks) {
  const auto step = static_cast<std::int64_t>(std::llround(ticks));
  if (step >= 0) return base + static_cast<std::uint64_t>(step);
  const auto back = static_cast<std::uint64_t>(-step);
  return back >= base ? 0 : base - back;
}

}  // namespace

const char* CaptureClockSmoother::describe(Decision decision) {
  switch (decision) {
    case Decision::anchored: return "anchored";
    case Decision::contiguous: return "back to back";
    case Decision::deliveryJump: return "re-anchored at a jump in delivery";
    case Decision::glitch: return "ignored an outlying estimate";
    case Decision::staleAnchor: return "re-anchored: the estimates after the anchor agree on a later time";
    case Decision::corrected: return "corrected: the delivery and the estimates agree on another time";
    case Decision::setAside: return "estimates set aside: they lie off the delivery for good";
    case Decision::skipped: return "continued after the audio the server threw away";
  }
  return "unknown";
}

CaptureClockSmoother::CaptureClockSmoother(Settings settings) : settings_(settings) {}

double CaptureClockSmoother::ticksFor(std::int64_t frames) const {
  if (!(settings_.sampleRate > 0) || !(settings_.ticksPerSecond > 0)) return 0;
  return static_cast<double>(frames) * settings_.ticksPerSecond / settings_.sampleRate;
}

double CaptureClockSmoother::secondsOf(double ticks) const {
  return settings_.ticksPerSecond > 0 ? ticks / settings_.ticksPerSecond : 0;
}

void CaptureClockSmoother::reset() {
  pendingSkip_.reset();
  anchored_ = false;
  provisional_ = false;
  framesSinceAnchor_ = 0;
  lastError_ = 0;
  targetLag_.reset();
  firstLag_.reset();
  previousLeast_.reset();
  usualLag_.reset();
  endRun();
  previousLagDeviation_ = 0;
  previousLag_.reset();
  previousError_ = 0;
  stepDeviation_ = 0;
  periodFrames_ = 0;
  integral_ = 0;
  correction_ = 0;
  lastHeldStep_.reset();
  serverSteps_.clear();
}

void CaptureClockSmoother::skip(double seconds) {
  if (seconds > 0) pendingSkip_ = pendingSkip_.value_or(0) + seconds;
}

void CaptureClockSmoother::noteServerStep(std::uint64_t at) {
  constexpr std::size_t kKept = 4;
  if (std::find(serverSteps_.begin(), serverSteps_.end(), at) != serverSteps_.end()) return;
  serverSteps_.push_back(at);
  if (serverSteps_.size() > kKept) serverSteps_.erase(serverSteps_.begin());
}

// Whether another stream of the server held a step that began about when this stream's run did.
bool CaptureClockSmoother::serverSteppedWithRun() const {
  return std::any_of(serverSteps_.begin(), serverSteps_.end(), [this](std::uint64_t at) {
    return std::fabs(secondsOf(signedDifference(at, runStartedAt_))) <= settings_.serverStepWindowSeconds;
  });
}

// True when the delivery shows a jump of about `jumpSeconds`: the end of this block, placed back
// to back, was handed out that much later than the lag learned for the stream (the stream handed
// nothing out for a while: the data really stopped), or that much earlier (it handed out a
// stretch again). A stream that was merely read late hands out a longer block, which shows no jump.
bool CaptureClockSmoother::deliveryShows(double jumpSeconds, double lagDeviation) const {
  // The latency around a pause may differ somewhat from before it; long pauses get a wider margin.
  const double margin = std::max(settings_.gapSeconds, std::fabs(lagDeviation) / 4);
  return std::fabs(lagDeviation) > settings_.gapSeconds && std::fabs(jumpSeconds - lagDeviation) <= margin;
}

// A block is never placed after the moment it was handed out: a monitor's estimates lie ahead.
void CaptureClockSmoother::reanchor(std::uint64_t estimate, std::uint64_t now, Decision why) {
  anchored_ = true;
  anchor_ = std::min(estimate, now);
  framesSinceAnchor_ = 0;
  lastError_ = 0;
  lastDecision_ = why;
  // An anchor that the estimates already agreed on, or that the stream's own course fixes, is settled.
  provisional_ = why != Decision::staleAnchor && why != Decision::corrected && why != Decision::skipped;
  confirming_ = 0;
  disagreeing_ = 0;
  // The lag is measured against the new anchor; the drift found so far (the integral) stays.
  targetLag_.reset();
  firstLag_.reset();
  previousLeast_.reset();
  // A stream that broke, or whose first anchor was wrong, learns its usual lag afresh; one
  // corrected within itself keeps it, the correction having been measured against it.
  if (why != Decision::corrected) usualLag_.reset();
  endRun();
  previousLagDeviation_ = 0;
  previousLag_.reset();
  previousError_ = 0;
  stepDeviation_ = 0;
  periodFrames_ = 0;
  // A stream corrected within itself keeps its estimates: they were off against the audio as it
  // was placed before the step, and the correction put that back where they said.
  correctedLast_ = why == Decision::corrected;
  if (why != Decision::corrected) {
    estimateErrors_.clear();
    estimateFrames_ = 0;
    median_ = 0;
    medianAge_ = -1;
    setAsideMedian_ = 0;
  }
}

// Takes in this block's estimate; the median of the last estimateWindowSeconds of them, or 0
// until there are as many. Taken again every sixteenth of the window: a report wanders over
// seconds.
double CaptureClockSmoother::estimateMedian(double error, std::int64_t frames) {
  const double window = settings_.estimateWindowSeconds * settings_.sampleRate;
  // Reports follow a correction late: what they say while they catch up is left out.
  if (correctedLast_ && secondsOf(ticksFor(framesSinceAnchor_)) < settings_.settleSeconds) return median_;
  estimateErrors_.emplace_back(error, frames);
  estimateFrames_ += frames;
  while (estimateErrors_.size() > 1 &&
         static_cast<double>(estimateFrames_ - estimateErrors_.front().second) >= window) {
    estimateFrames_ -= estimateErrors_.front().second;
    estimateErrors_.pop_front();
  }
  if (!(window > 0) || static_cast<double>(estimateFrames_) < window) return 0;
  if (medianAge_ >= 0 && static_cast<double>(medianAge_ += frames) < window / 16) return median_;
  std::vector<double> errors;
  errors.reserve(estimateErrors_.size());
  for (const auto& [e, f] : estimateErrors_) errors.push_back(e);
  const auto middle = errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2);
  std::nth_element(errors.begin(), middle, errors.end());
  median_ = *middle;
  medianAge_ = 0;
  return median_;
}

void CaptureClockSmoother::place(std::uint64_t estimate, std::int64_t frames, std::uint64_t now, bool discontinuity) {
  const std::uint64_t expected = offsetBy(anchor_, ticksFor(framesSinceAnchor_));
  const std::optional<double> skipped = std::exchange(pendingSkip_, std::nullopt);
  if (anchored_ && skipped && !discontinuity) {
    const std::uint64_t at = offsetBy(expected, *skipped * settings_.ticksPerSecond);
    reanchor(at, std::max(now, at), Decision::skipped);
    lastError_ = *skipped;
    return;
  }
  if (!anchored_ || discontinuity) {
    // What follows lost data (or starts a new stream, as after an output switch) was captured after
    // what came before it: it never lands on the audio already placed, which would be dropped.
    const std::uint64_t at = anchored_ ? std::max(std::min(estimate, now), expected) : std::min(estimate, now);
    reanchor(at, std::max(now, at), Decision::anchored);
    return;
  }
  const double median = estimateMedian(secondsOf(signedDifference(estimate, expected)), frames);
  const double error = secondsOf(signedDifference(estimate, expected)) - median;
  const bool outlying = std::fabs(error) > settings_.gapSeconds;
  // How much later than usual the end of this block is handed out, were it placed back to back.
  const double reference = targetLag_ ? *targetLag_ : firstLag_.value_or(0);
  const double lag = secondsOf(signedDifference(now, expected) - ticksFor(frames));
  const double lagDeviation = lag - reference;
  // A break shows in the delivery from one block to the next. A lag that crept past the gap is a
  // server that fell behind (a starved daemon renders late, then catches up): no break.
  const bool sudden = std::fabs(std::exchange(previousLagDeviation_, lagDeviation)) <= settings_.gapSeconds / 2;
  // How far the delivery moved from the previous block to this one.
  const double jump = lag - std::exchange(previousLag_, lag).value_or(lag);
  const std::optional<double> steady = steadyShift(error, lag, frames, jump, now);
  // The estimate must jump with the delivery: one block handed out late on a loaded machine,
  // beside estimates that lay off already for their own reasons, is no break.
  const bool estimateJumped = std::fabs(std::exchange(previousError_, error)) <= settings_.gapSeconds / 2;
  if (outlying && deliveryShows(error, lagDeviation)) {
    // Where the delivery has stayed off for a few blocks already, it tells how far more truly than
    // the estimate (which some servers update late).
    if (runBlocks_ >= std::max(settings_.agreeingBlocks, 1) && (error > 0) == (runSide_ > 0) &&
        secondsOf(ticksFor(runFrames_)) >= settings_.steadySeconds && std::fabs(runLeast_) > settings_.gapSeconds &&
        runHeld(now)) {
      correct(expected, runLeast_, now);
      return;
    }
    if (sudden && estimateJumped) {
      reanchor(estimate, now, Decision::deliveryJump);
      return;
    }
  }
  if (steady) {
    correct(expected, *steady, now);
    return;
  }
  // A block handed out late is no break by itself: it is placed back to back.
  if (settleShowsStaleAnchor(error, outlying)) {
    reanchor(estimate, now, Decision::staleAnchor);
    return;
  }
  lastError_ = error;
  lastDecision_ = outlying ? Decision::glitch : Decision::contiguous;
  if (!outlying && std::fabs(median - setAsideMedian_) > settings_.gapSeconds / 2) {
    setAsideMedian_ = median;
    lastError_ = median;
    lastDecision_ = Decision::setAside;
  }
}

// While the anchor is provisional, counts the estimates in a row that agree with it and those in a
// row that agree with each other on a later time; true when the latter are enough to move it.
bool CaptureClockSmoother::settleShowsStaleAnchor(double error, bool outlying) {
  if (!provisional_) return false;
  const int needed = std::max(settings_.settleBlocks, 1);
  if (!outlying) {
    disagreeing_ = 0;
    if (++confirming_ >= needed) provisional_ = false;
    return false;
  }
  confirming_ = 0;
  if (error < settings_.staleSeconds) {
    disagreeing_ = 0;
  } else if (disagreeing_ > 0 && std::fabs(error - disagreement_) <= settings_.gapSeconds) {
    ++disagreeing_;
  } else {
    disagreeing_ = 1;
    disagreement_ = error;
  }
  if (disagreeing_ >= needed) return true;
  // Past the settling time the anchor stands, whatever the estimates say.
  if (secondsOf(ticksFor(framesSinceAnchor_)) >= settings_.settleSeconds) provisional_ = false;
  return false;
}

void CaptureClockSmoother::correct(std::uint64_t expected, double shiftSeconds, std::uint64_t now) {
  // Moved by the offset from the usual lag: that lag is the stream's again from here on.
  usualLag_ = runReference_;
  reanchor(offsetBy(expected, shiftSeconds * settings_.ticksPerSecond), now, Decision::corrected);
  lastError_ = shiftSeconds;
}

void CaptureClockSmoother::endRun() {
  runSide_ = 0;
  runSettled_ = false;
  runBlocks_ = 0;
  runFrames_ = 0;
  runLeast_ = 0;
  recentOffsets_.clear();
  recentErrors_.clear();
}

// Once the anchor is settled and the stream's usual lag is known, follows the run of blocks
// delivered off it on one side since the lag stepped there; the shift to make (signed seconds)
// once the step is held and, for a stream alone, the latest estimates agree with it: the least
// offset of the run, signed (delivery can be late, never early, so the least is what the stream
// really moved, either way).
std::optional<double> CaptureClockSmoother::steadyShift(double error, double lagSeconds, std::int64_t frames,
                                                        double jump, std::uint64_t now) {
  if (provisional_) {
    endRun();
    return std::nullopt;
  }
  const auto sideOf = [this](double offset) {
    return offset > settings_.stepSeconds ? 1 : (offset < -settings_.stepSeconds ? -1 : 0);
  };
  // A run is measured against the usual lag from before it began: the drift loop learns a stepped
  // lag as its new target meanwhile.
  if (runSide_ == 0 || sideOf(lagSeconds - runReference_) != runSide_) {
    endRun();
    // Until the drift loop has learned the usual lag, the anchor block's stands in.
    const std::optional<double> usual = usualLag_ ? usualLag_ : firstLag_;
    if (!usual) return std::nullopt;
    const int side = sideOf(lagSeconds - *usual);
    // A run starts with a step in the delivery, never with a lag that crept there (a starved
    // server falls behind and catches up).
    if (side == 0 || side * jump < settings_.stepSeconds) return std::nullopt;
    runSide_ = side;
    runReference_ = *usual;
    runStartedAt_ = now;
  }
  const int side = runSide_;
  const auto keep = [](std::vector<double>& latest, double value, int count) {
    latest.push_back(value);
    if (static_cast<int>(latest.size()) > std::max(count, 1)) latest.erase(latest.begin());
  };
  keep(recentOffsets_, lagSeconds - runReference_, settings_.steadyBlocks);
  keep(recentErrors_, error, settings_.agreeingBlocks);
  // The least offset of the latest blocks: what the stream moved by, held while it stays put (a
  // backlog read out lowers it block by block; a further skip raises it).
  runLeast_ = *std::min_element(recentOffsets_.begin(), recentOffsets_.end());
  // The latest few all lying above that least is a further skip on its way in.
  constexpr std::size_t kLatest = 3;
  const bool rising = recentOffsets_.size() > kLatest &&
                      *std::min_element(recentOffsets_.end() - kLatest, recentOffsets_.end()) - runLeast_ >
                          settings_.steadySpreadSeconds;
  if (runBlocks_ == 0 || rising || std::fabs(runLeast_ - runMark_) > settings_.steadySpreadSeconds) {
    runMark_ = runLeast_;
    runHeldSince_ = now;
  }
  ++runBlocks_;
  runFrames_ += frames;
  if (runBlocks_ < settings_.steadyBlocks || secondsOf(ticksFor(runFrames_)) < settings_.steadySeconds) return std::nullopt;
  if (!runHeld(now) || std::fabs(runLeast_) <= settings_.stepSeconds) return std::nullopt;
  // A server that skipped time hands out later. Its streams coming earlier together is the
  // server shortening its latency (a graph that runs in smaller periods), nothing lost.
  if (side > 0) {
    lastHeldStep_ = runStartedAt_;
    if (serverSteppedWithRun()) return runLeast_;
  }
  // No other stream held a step with it in a while: whatever is decided later, the blocks since
  // the step stay where they are.
  if (secondsOf(signedDifference(now, runHeldSince_)) >= 2 * settings_.holdSeconds) runSettled_ = true;
  // A stream alone: a step beyond a gap, the estimates off the placement on the same side and
  // agreeing with each other.
  if (std::fabs(runLeast_) <= settings_.gapSeconds) return std::nullopt;
  if (static_cast<int>(recentErrors_.size()) < std::max(settings_.agreeingBlocks, 1)) return std::nullopt;
  const auto [least, most] = std::minmax_element(recentErrors_.begin(), recentErrors_.end());
  const double nearest = side > 0 ? *least : -*most;
  if (nearest <= settings_.gapSeconds || *most - *least > settings_.gapSeconds) return std::nullopt;
  return runLeast_;
}

bool CaptureClockSmoother::runHeld(std::uint64_t now) const {
  return runSide_ != 0 && secondsOf(signedDifference(now, runHeldSince_)) >= settings_.holdSeconds;
}

// Once per period: the least delivery lag against the one learned after the anchor. The loop is
// critically damped (proportional 1/T, integral 1/(4T^2)); the integral stops growing while the
// correction is at its limit.
void CaptureClockSmoother::followDrift(double lagSeconds, std::int64_t frames) {
  periodLeast_ = periodFrames_ == 0 ? lagSeconds : std::min(periodLeast_, lagSeconds);
  periodFrames_ += frames;
  if (!firstLag_) firstLag_ = lagSeconds;
  const double periodFrames = settings_.periodSeconds * settings_.sampleRate;
  if (static_cast<double>(periodFrames_) < periodFrames || !(settings_.sampleRate > 0)) return;
  const double seconds = static_cast<double>(periodFrames_) / settings_.sampleRate;
  const double least = periodLeast_;
  periodFrames_ = 0;
  const std::optional<double> previous = std::exchange(previousLeast_, least);
  if (!targetLag_) {
    // Learned afresh, keeping the deviation found before a step in rhythm.
    targetLag_ = least - std::exchange(stepDeviation_, 0.0);
    usualLag_ = targetLag_;
    return;
  }
  // A clock within the correction's limit moves the lag by a few milliseconds a period at most; a
  // larger step is the server handing out its data in another rhythm (a sink that goes idle or
  // busy), which the loop must not take for drift. The period of the step holds both rhythms, so
  // the target is learned again from the next one.
  if (previous && std::fabs(least - *previous) > settings_.lagStepSeconds) {
    stepDeviation_ = *previous - *targetLag_;
    targetLag_.reset();
    return;
  }
  const double deviation = least - *targetLag_;
  const double t = std::max(settings_.timeConstantSeconds, 1e-3);
  const double integral = integral_ + deviation * seconds;
  const double wanted = deviation / t + integral / (4 * t * t);
  const double limit = std::max(settings_.maxCorrection, 0.0);
  correction_ = std::clamp(wanted, -limit, limit);
  if (correction_ == wanted) integral_ = integral;
}

BlockTime CaptureClockSmoother::stamp(std::uint64_t estimate, std::int64_t frames, std::uint64_t now,
                                      bool discontinuity) {
  frames = std::max<std::int64_t>(frames, 0);
  place(estimate, frames, now, discontinuity);
  const std::uint64_t time = offsetBy(anchor_, ticksFor(framesSinceAnchor_));
  framesSinceAnchor_ += frames;
  followDrift(secondsOf(signedDifference(now, time) - ticksFor(frames)), frames);
  const bool continuous = lastDecision_ == Decision::contiguous || lastDecision_ == Decision::glitch ||
                          lastDecision_ == Decision::setAside;
  return {time, continuous};
}

}  // namespace kvz
