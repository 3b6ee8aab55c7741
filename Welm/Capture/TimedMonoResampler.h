#pragma once
// How a stream whose blocks carry only estimated capture times reaches the session's frame clock:
// its blocks are resampled to mono at the session rate (MonoResampler) and the result is timed by
// kvz::CaptureClockSmoother, so a gapless stream comes out back to back, and the resampler
// stretches it by the clock's rate correction so that it keeps pace with the host clock instead
// of drifting away from it (and from the other channel).
//
// A server that stood still (its clock skipping the lost stretch) shows as a step in the delivery
// that the clock confirms only a second or so later. Blocks from such a step on are held until it
// is judged, so that the silence of a correction lands at the step, where the stream's own hole
// is (the silence the server filled its lost periods with, which the first block after the step
// may reach only a period or two in), instead of inside the audio delivered after it. Given the
// steps of its server, the stream
// reports the steps it held there and takes in those the other streams held.
//
// One thread at a time (the stream's); no lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Capture/MonoResampler.h"
#include "Capture/ServerSteps.h"
#include "KVZCore/Recording/BlockTime.h"
#include "KVZCore/Recording/CaptureClockSmoother.h"

namespace welm {

class TimedMonoResampler final {
 public:
  struct Block {
    std::vector<float> samples;  // mono at the session rate
    kvz::BlockTime time;
  };

  // Throws as MonoResampler does. `steps` (when given) are those of the stream's server, where it
  // is named `stream`.
  TimedMonoResampler(const PcmFormat& inputFormat, double sampleRate, double ticksPerSecond,
                     std::shared_ptr<ServerSteps> steps = {}, std::string stream = {});

  // At most this much audio is held while a step is judged; the oldest goes on, as placed, beyond
  // it (the drain waits this long for a channel that delivers late).
  static constexpr double kMaxHeldSeconds = 1.5;
  // A server's own hole, filled with digital silence, is looked for this close to the step (the
  // first block after a stall carries a period or two from before it), and is at least this long
  // (PipeWire fills whole periods: 21 ms or more).
  static constexpr double kOwnHoleSearchSeconds = 0.15;
  static constexpr double kOwnHoleSeconds = 0.01;

  // One block of the stream in the input format: `estimate` is the host time of its first frame
  // as far as the source knows, `now` when the source handed it out, `discontinuity` that frames
  // were lost before it (or it starts a new stream). Gives the blocks ready to be placed, in
  // order: usually this one; none when the resampler keeps the frames for the next block, when
  // the block cannot be converted (it is lost; the next block re-anchors), or while a step is
  // judged; then every held block at once.
  std::vector<Block> convert(std::span<const void* const> planes, std::int64_t frames, std::uint64_t estimate,
                             std::uint64_t now, bool discontinuity);
  // The stream ends: what is held, as placed.
  std::vector<Block> flush();
  // The stream threw away `seconds` right before its next block (kvz::CaptureClockSmoother::skip).
  // The blocks after it are held for kOwnHoleSearchSeconds, so that the silence goes where the
  // server's own hole is among them.
  void skip(double seconds) { clock_.skip(seconds); }

  // Whether blocks are held while a step is judged.
  bool holding() const { return !held_.empty(); }
  const MonoResampler& resampler() const { return resampler_; }
  const kvz::CaptureClockSmoother& clock() const { return clock_; }

 private:
  std::vector<Block> release(std::optional<Block> last);
  void learnServerSteps();
  void reportHeldStep();
  void hold(Block block);
  std::vector<Block> holdAfterSkip(Block block);
  std::optional<std::pair<std::size_t, std::size_t>> ownHole(std::size_t from) const;
  std::size_t splitHeld(std::size_t index, std::size_t offset);
  void moveHeldLater(std::uint64_t shift);
  void placeSkipAtOwnHole();

  MonoResampler resampler_;
  kvz::CaptureClockSmoother clock_;
  double ticksPerSecond_;
  std::vector<Block> held_;
  std::int64_t heldFrames_ = 0;
  // Set when a discontinuity has not reached an output block yet.
  bool discontinuityPending_ = true;
  const std::shared_ptr<ServerSteps> steps_;
  const std::string stream_;
  std::size_t stepsSeen_ = 0;
  std::optional<std::uint64_t> stepReported_;
  // After a skip: where its blocks begin in held_, how much was skipped, and the frames held since.
  struct SkipHeld {
    std::size_t index = 0;
    double seconds = 0;
    std::int64_t frames = 0;
  };
  std::optional<SkipHeld> skipHeld_;
};

}  // namespace welm
