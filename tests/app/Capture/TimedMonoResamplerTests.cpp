// A stream's way onto the frame clock: resampled, timed by its delivery, stretched to the host clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "Capture/HostClock.h"
#include "Capture/TimedMonoResampler.h"
#include "KVZCore/Recording/ChannelBuffer.h"

namespace {

using welm::PcmFormat;
using welm::TimedMonoResampler;

constexpr double kRate = 48000;
constexpr double kTicksPerSecond = 1e9;
constexpr std::uint64_t kOrigin = 1'000'000'000'000ULL;  // the session's frame 0, in host ticks

std::uint64_t ticks(double hostSeconds) { return kOrigin + static_cast<std::uint64_t>(std::llround(hostSeconds * kTicksPerSecond)); }

// A fake device on an adjustable clock: it captures a sine at `drift` fast (negative: slow) against
// the host clock, in blocks of `blockFrames`, and hands each block out 5 ms after its last frame
// plus up to 20 ms of scheduling delay, with a capture-time estimate that scatters by +-10 ms.
// Its samples go through a TimedMonoResampler into a channel buffer, as in the capture engine.
class FakeDevice {
 public:
  FakeDevice(double drift, std::int64_t blockFrames, double frequency, unsigned seed)
      : drift_(drift), blockFrames_(blockFrames), step_(2 * std::numbers::pi * frequency / kRate), random_(seed),
        timed_(PcmFormat{kRate, 1, AV_SAMPLE_FMT_FLT}, kRate, kTicksPerSecond), buffer_(kRate, 30, 2) {}

  // Host seconds when the next block is handed out.
  double nextDelivery() const { return captureTime(frames_ + blockFrames_) + 0.005; }

  // Captures and hands out the next block.
  void deliver() {
    std::vector<float> block(static_cast<std::size_t>(blockFrames_));
    for (float& sample : block) {
      // A rotating phasor: exact enough for an hour and far cheaper than sin per sample.
      sample = static_cast<float>(0.5 * im_);
      const double re = re_ * std::cos(step_) - im_ * std::sin(step_);
      im_ = re_ * std::sin(step_) + im_ * std::cos(step_);
      re_ = re;
    }
    const double norm = std::hypot(re_, im_);
    re_ /= norm;
    im_ /= norm;
    const double capturedAt = captureTime(frames_);
    frames_ += blockFrames_;
    const double now = nextDeliveryAfter(capturedAt);
    const void* planes[] = {block.data()};
    for (const auto& out : timed_.convert(planes, blockFrames_, ticks(capturedAt + scatter_(random_)), ticks(now), false)) {
      const auto count = static_cast<std::int64_t>(out.samples.size());
      const auto placed = out.time.continuous ? *buffer_.snapshot().timeline.streamEnd()
                                              : welm::frameIndex(out.time.hostTime, kOrigin, kTicksPerSecond, kRate);
      // Where the block's first frame belongs on the host clock, and where it went.
      lastOffsetMs_ = (static_cast<double>(placed) / kRate - capturedAt) * 1000;
      if (!out.time.continuous) ++anchors_;
      buffer_.append(placed, out.samples.data(), count, out.time.continuous);
    }
  }

  // Drains to `frame`, counting steps larger than a sine of amplitude 0.5 can make.
  void drain(std::int64_t frame, float threshold) {
    for (const float sample : buffer_.drain(frame)) {
      if (previous_ && std::fabs(sample - *previous_) > threshold) ++clicks_;
      previous_ = sample;
    }
  }

  // Host seconds at the end of the last frame captured.
  double capturedSeconds() const { return captureTime(frames_); }
  int clicks() const { return clicks_; }
  int anchors() const { return anchors_; }
  double lastOffsetMs() const { return lastOffsetMs_; }
  std::int64_t writtenFrames() const { return buffer_.snapshot().timeline.writtenFrames(); }
  kvz::ChannelTimeline timeline() const { return buffer_.snapshot().timeline; }

 private:
  double captureTime(std::int64_t frame) const { return 0.05 + static_cast<double>(frame) / (kRate * (1 + drift_)); }
  double nextDeliveryAfter(double capturedAt) {
    return capturedAt + static_cast<double>(blockFrames_) / (kRate * (1 + drift_)) + 0.005 + lateness_(random_);
  }

  const double drift_;
  const std::int64_t blockFrames_;
  const double step_;
  std::mt19937 random_;
  std::uniform_real_distribution<double> lateness_{0, 0.020};
  std::uniform_real_distribution<double> scatter_{-0.010, 0.010};
  TimedMonoResampler timed_;
  kvz::ChannelBuffer buffer_;
  double re_ = 1, im_ = 0;
  std::int64_t frames_ = 0;
  std::optional<float> previous_;
  int clicks_ = 0;
  int anchors_ = 0;
  double lastOffsetMs_ = 0;
};

TEST(TimedMonoResampler, ADeviceRunning200PpmFastStaysAlignedForAnHourWithoutAClick) {
  FakeDevice exact(0, 1024, 440, 1);
  FakeDevice fast(200e-6, 960, 1000, 2);
  const double hour = 3600;
  double host = 0;
  // Deliver in host-time order and drain both channels half a second behind, as the pump does.
  double nextDrain = 0.08;
  while (host < hour) {
    FakeDevice& next = exact.nextDelivery() <= fast.nextDelivery() ? exact : fast;
    host = next.nextDelivery();
    next.deliver();
    if (host >= nextDrain) {
      const auto target = static_cast<std::int64_t>(std::llround((host - 0.5) * kRate));
      if (target > 0) {
        exact.drain(target, 0.1f);
        fast.drain(target, 0.2f);
      }
      nextDrain += 0.08;
    }
  }
  for (const FakeDevice* device : {&exact, &fast}) {
    EXPECT_EQ(device->clicks(), 0);
    EXPECT_EQ(device->anchors(), 1);
    EXPECT_EQ(device->timeline().droppedFrames(), 0);
    // Silence only where the first block began after frame 0.
    EXPECT_LT(device->timeline().silenceFrames(), 0.1 * kRate);
    // Where the audio lies against the host clock: off by no more than the first estimate was.
    EXPECT_LT(std::fabs(device->lastOffsetMs()), 12) << "offset " << device->lastOffsetMs();
    // The channel is as long as the host-clock time its device captured, within a block (and the
    // first estimate's error).
    EXPECT_NEAR(static_cast<double>(device->writtenFrames()), device->capturedSeconds() * kRate, 1024 + 480);
  }
  EXPECT_LT(std::fabs(exact.lastOffsetMs() - fast.lastOffsetMs()), 10) << "the channels stay aligned";
}

TEST(TimedMonoResampler, StretchingTheStreamLeavesNoSeam) {
  // Same rate in and out: the adjustable resampler is in the path from the first block, so a
  // correction that starts mid-stream changes nothing but the length.
  welm::MonoResampler resampler(PcmFormat{kRate, 1, AV_SAMPLE_FMT_FLT}, kRate, true);
  std::vector<float> out;
  const double step = 2 * std::numbers::pi * 1000 / kRate;
  std::int64_t n = 0;
  for (int block = 0; block < 200; ++block) {
    if (block == 50) {
      ASSERT_TRUE(resampler.setRateCorrection(0.002));
    }
    if (block == 120) {
      ASSERT_TRUE(resampler.setRateCorrection(-0.002));
    }
    std::vector<float> in(480);
    for (float& s : in) s = static_cast<float>(0.5 * std::sin(step * static_cast<double>(n++)));
    const void* planes[] = {in.data()};
    if (auto piece = resampler.convert(planes, 480)) out.insert(out.end(), piece->begin(), piece->end());
  }
  float largest = 0;
  for (std::size_t i = 100; i + 1 < out.size(); ++i) largest = std::max(largest, std::fabs(out[i + 1] - out[i]));
  EXPECT_LT(largest, 0.07f);  // a 1 kHz sine at 0.5 steps by 0.065 at most
  EXPECT_NEAR(static_cast<double>(out.size()), 200 * 480 + 70 * 480 * 0.002 - 80 * 480 * 0.002, 64);
  EXPECT_FALSE(welm::MonoResampler(PcmFormat{kRate, 1, AV_SAMPLE_FMT_FLT}, kRate).setRateCorrection(0.001))
      << "only an adjustable resampler stretches";
}

// A server whose daemon stood still for 0.4 s at 5 s, its clock skipping the time: the stream's
// audio goes on without a break, handed out 0.4 s later than before for good, while its latency
// reports keep the old time for another second. The lost time goes back as one silence where the
// stream stood still, not inside the audio delivered after it; a stream that ends while that is
// judged hands out every frame it held.
struct StillServer {
  static constexpr std::int64_t kBlock = 1024;
  static constexpr double kStillAt = 5.0, kStill = 0.4, kEstimatesCatchUp = 1.0;
  TimedMonoResampler timed{PcmFormat{kRate, 1, AV_SAMPLE_FMT_FLT}, kRate, kTicksPerSecond};
  kvz::ChannelBuffer buffer{kRate, 30, 15};
  std::int64_t framesIn = 0;
  std::int64_t framesOut = 0;

  void take(const std::vector<TimedMonoResampler::Block>& blocks) {
    for (const auto& out : blocks) {
      const auto count = static_cast<std::int64_t>(out.samples.size());
      const auto at = welm::frameIndex(out.time.hostTime, kOrigin, kTicksPerSecond, kRate);
      buffer.append(at, out.samples.data(), count, out.time.continuous);
      framesOut += count;
    }
  }
  // Every block of a tone until host second `until`.
  void run(double until) {
    for (;;) {
      const double captured = 0.05 + static_cast<double>(framesIn) / kRate;
      const bool after = captured >= kStillAt;
      const double host = captured + (after ? kStill : 0);
      const double now = host + static_cast<double>(kBlock) / kRate + 0.005;
      if (now >= until) return;
      const double estimate = after && now < kStillAt + kStill + kEstimatesCatchUp ? captured : host;
      std::vector<float> block(static_cast<std::size_t>(kBlock), 0.5f);
      const void* planes[] = {block.data()};
      take(timed.convert(planes, kBlock, ticks(estimate), ticks(now), false));
      framesIn += kBlock;
    }
  }
  // Silent stretches of the channel, from its first frame to `end`: (start, length) in seconds.
  std::vector<std::pair<double, double>> silences(double end) {
    std::vector<std::pair<double, double>> found;
    const auto samples = buffer.drain(static_cast<std::int64_t>(end * kRate));
    std::size_t i = 0;
    while (i < samples.size()) {
      if (samples[i] != 0) {
        ++i;
        continue;
      }
      const std::size_t from = i;
      while (i < samples.size() && samples[i] == 0) ++i;
      found.emplace_back(static_cast<double>(from) / kRate, static_cast<double>(i - from) / kRate);
    }
    return found;
  }
};

TEST(TimedMonoResampler, AServerThatStoodStillGetsItsLostTimeBackWhereItStood) {
  StillServer server;
  server.run(9);
  const auto silences = server.silences(8);
  ASSERT_GE(silences.size(), 2u);
  // The first stretch is the time before the first block; then the one of the stall.
  EXPECT_LT(silences[0].first, 0.001);
  ASSERT_EQ(silences.size(), 2u) << "silence at " << silences[2].first << " s";
  EXPECT_NEAR(silences[1].first, StillServer::kStillAt, 0.03);
  EXPECT_NEAR(silences[1].second, StillServer::kStill, 0.03);
}

// Quiet stretches of a channel from its first frame, (start, length) in seconds; the resampler's
// filter blurs an edge by a few frames.
std::vector<std::pair<double, double>> quietStretches(const std::vector<float>& samples) {
  std::vector<std::pair<double, double>> found;
  for (std::size_t i = 0; i < samples.size();) {
    const std::size_t from = i;
    while (i < samples.size() && std::fabs(samples[i]) < 0.01f) ++i;
    if (i > from) found.emplace_back(static_cast<double>(from) / kRate, static_cast<double>(i - from) / kRate);
    while (i < samples.size() && std::fabs(samples[i]) >= 0.01f) ++i;
  }
  return found;
}

// As a PipeWire stream comes out of a stall: the block handed out first after it still carries
// audio captured before the stall, then the period the server lost, filled with silence, then what
// followed. The lost time goes back at that silence, not in front of the block: the audio before
// the stall stays back to back with what came before it.
struct FilledStillServer {
  static constexpr std::int64_t kBlock = 1024;
  static constexpr double kStill = 0.4, kEstimatesCatchUp = 1.0;
  static constexpr std::int64_t kFilled = 1920;  // 40 ms
  const std::int64_t stillFrame;  // the first frame the server lost
  TimedMonoResampler timed{PcmFormat{kRate, 1, AV_SAMPLE_FMT_FLT}, kRate, kTicksPerSecond};
  kvz::ChannelBuffer buffer{kRate, 30, 15};
  std::int64_t framesIn = 0;

  static double captured(std::int64_t frame) { return 0.05 + static_cast<double>(frame) / kRate; }
  double host(std::int64_t frame) const { return captured(frame) + (frame >= stillFrame ? kStill : 0); }

  void run(double until) {
    for (;;) {
      const std::int64_t last = framesIn + kBlock - 1;
      const double now = host(last) + 1 / kRate + 0.005;
      if (now >= until) return;
      const bool late = last >= stillFrame && now < captured(stillFrame) + kStill + kEstimatesCatchUp;
      const double estimate = late ? captured(framesIn) : host(framesIn);
      std::vector<float> block(static_cast<std::size_t>(kBlock));
      for (std::int64_t i = 0; i < kBlock; ++i) {
        const std::int64_t frame = framesIn + i;
        block[static_cast<std::size_t>(i)] = frame >= stillFrame && frame < stillFrame + kFilled ? 0.0f : 0.5f;
      }
      const void* planes[] = {block.data()};
      for (const auto& out : timed.convert(planes, kBlock, ticks(estimate), ticks(now), false)) {
        const auto at = welm::frameIndex(out.time.hostTime, kOrigin, kTicksPerSecond, kRate);
        buffer.append(at, out.samples.data(), static_cast<std::int64_t>(out.samples.size()), out.time.continuous);
      }
      framesIn += kBlock;
    }
  }
};

TEST(TimedMonoResampler, TheLostTimeGoesBackWhereTheServerFilledItsHoleNotBeforeTheBlockThatHoldsIt) {
  // The stall falls at several places of a block: at its start, and one, two thirds of it in.
  for (const std::int64_t into : {0, 340, 700}) {
    SCOPED_TRACE(into);
    FilledStillServer server{234 * FilledStillServer::kBlock + into};
    server.run(9);
    const auto silences = quietStretches(server.buffer.drain(static_cast<std::int64_t>(8 * kRate)));
    // Before the first block; then one silence, the server's own and the time put back.
    ASSERT_EQ(silences.size(), 2u) << "a silence at " << silences.back().first << " s";
    EXPECT_NEAR(silences[1].first, FilledStillServer::captured(server.stillFrame), 0.001);
    EXPECT_NEAR(silences[1].second, FilledStillServer::kStill + FilledStillServer::kFilled / kRate, 0.005);
  }
}

// A stream the server moved to another source, throwing away two of its periods: the blocks it
// hands out first after the move still carry audio from before it, then the server's silence.
// The time thrown away goes back at that silence, in one piece with it.
TEST(TimedMonoResampler, TheTimeAMoveThrewAwayGoesBackWhereTheServerFilledItsHole) {
  constexpr std::int64_t kBlock = 1024, kFilled = 1920;
  constexpr double kLost = 0.0853;
  const auto captured = [](std::int64_t frame) { return 0.05 + static_cast<double>(frame) / kRate; };
  for (const std::int64_t into : {0, 340, 1500}) {
    SCOPED_TRACE(into);
    const std::int64_t movedBlock = 200, moveFrame = movedBlock * kBlock + into;
    TimedMonoResampler timed{PcmFormat{kRate, 1, AV_SAMPLE_FMT_FLT}, kRate, kTicksPerSecond};
    kvz::ChannelBuffer buffer{kRate, 30, 15};
    for (std::int64_t n = 0; n < 300; ++n) {
      const std::int64_t first = n * kBlock;
      const double shift = first + kBlock > moveFrame ? kLost : 0;
      std::vector<float> block(static_cast<std::size_t>(kBlock));
      for (std::int64_t i = 0; i < kBlock; ++i) {
        const std::int64_t frame = first + i;
        block[static_cast<std::size_t>(i)] = frame >= moveFrame && frame < moveFrame + kFilled ? 0.0f : 0.5f;
      }
      if (n == movedBlock) timed.skip(kLost);
      const void* planes[] = {block.data()};
      const double now = captured(first + kBlock) + shift + 0.005;
      for (const auto& out : timed.convert(planes, kBlock, ticks(captured(first) + shift), ticks(now), false)) {
        const auto at = welm::frameIndex(out.time.hostTime, kOrigin, kTicksPerSecond, kRate);
        buffer.append(at, out.samples.data(), static_cast<std::int64_t>(out.samples.size()), out.time.continuous);
      }
    }
    const auto silences = quietStretches(buffer.drain(static_cast<std::int64_t>(6 * kRate)));
    ASSERT_EQ(silences.size(), 2u) << "a silence at " << silences.back().first << " s";
    EXPECT_NEAR(silences[1].first, captured(moveFrame), 0.001);
    EXPECT_NEAR(silences[1].second, kLost + static_cast<double>(kFilled) / kRate, 0.002);
  }
}

TEST(TimedMonoResampler, AStreamEndingWhileAStepIsJudgedHandsOutEveryHeldFrame) {
  StillServer server;
  server.run(StillServer::kStillAt + StillServer::kStill + 0.5);
  const std::int64_t beforeFlush = server.framesOut;
  server.take(server.timed.flush());
  EXPECT_LT(beforeFlush, server.framesIn - StillServer::kBlock) << "nothing was held";
  EXPECT_NEAR(static_cast<double>(server.framesOut), static_cast<double>(server.framesIn), 64);
  EXPECT_TRUE(server.timed.flush().empty());
}

}  // namespace
