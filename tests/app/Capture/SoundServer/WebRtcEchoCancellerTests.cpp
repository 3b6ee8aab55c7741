#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "AudioSignals.h"
#include "Capture/SoundServer/WebRtcEchoCanceller.h"

namespace welm {
namespace {

constexpr int kRate = 48000;

// Noise with a speech-like falling spectrum (a one-pole low-pass of white noise), in bursts of
// 300 ms talk and 200 ms pause.
std::vector<float> speechLikeNoise(std::size_t frames, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> white(0, 0.25f);
  std::vector<float> out(frames);
  float state = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    state = 0.9f * state + 0.1f * white(random);
    const bool talking = (i % (kRate / 2)) < static_cast<std::size_t>(kRate * 3 / 10);
    out[i] = talking ? 3.0f * state : 0.0f;
  }
  return out;
}

double energy(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to && i < s.size(); ++i) sum += static_cast<double>(s[i]) * s[i];
  return sum;
}

// Feeds both streams in blocks of 4096 frames, the far side first, as the microphone source does.
std::vector<float> process(WebRtcEchoCanceller& aec, const std::vector<float>& far, const std::vector<float>& near) {
  std::vector<float> out;
  for (std::size_t at = 0; at < near.size(); at += 4096) {
    const std::size_t n = std::min<std::size_t>(4096, near.size() - at);
    if (at < far.size()) aec.analyzeFarEnd(far.data() + at, std::min(n, far.size() - at));
    aec.processNearEnd(near.data() + at, n, out);
  }
  return out;
}

TEST(WebRtcEchoCanceller, RemovesTheEchoOfTheFarSideAndKeepsTheNearTone) {
  const std::size_t frames = static_cast<std::size_t>(kRate) * 12;
  const std::vector<float> far = speechLikeNoise(frames, 7);
  // The microphone hears the far side 60 ms later at half level, plus the user's 440 Hz tone in
  // the last four seconds.
  const std::size_t delay = kRate * 150 / 1000;
  std::vector<float> echo(frames, 0.0f);
  for (std::size_t i = delay; i < frames; ++i) echo[i] = 0.5f * far[i - delay];
  const std::vector<float> tone = test::tone(440, 0.2, static_cast<std::int64_t>(frames));
  std::vector<float> nearOnly(frames, 0.0f);
  for (std::size_t i = frames - kRate * 4; i < frames; ++i) nearOnly[i] = tone[i];

  WebRtcEchoCanceller echoRun(kRate);
  echoRun.setDelayHint(std::chrono::milliseconds(150));
  const auto cancelled = process(echoRun, far, echo);
  ASSERT_EQ(cancelled.size() + echoRun.pendingNearFrames(), frames);
  // After some seconds of adaptation the echo is at least 10 dB down.
  const std::size_t from = kRate * 6, to = kRate * 8;
  const double reduction = 10 * std::log10(energy(echo, from, to) / std::max(energy(cancelled, from, to), 1e-12));
  EXPECT_GE(reduction, 10.0); printf("REDUCTION %f\n", reduction); printf("REDUCTION %f\n", reduction);

  // With nothing playing, the user's tone comes through at its level (within 3 dB).
  WebRtcEchoCanceller nearRun(kRate);
  const std::vector<float> silence(frames, 0.0f);
  const auto kept = process(nearRun, silence, nearOnly);
  const std::size_t toneFrom = frames - kRate * 3, toneTo = kept.size();
  const double change = 10 * std::log10(energy(kept, toneFrom, toneTo) / energy(nearOnly, toneFrom, toneTo));
  EXPECT_NEAR(change, 0.0, 3.0);
}

TEST(WebRtcEchoCanceller, KeepsPartialChunksForTheNextCall) {
  WebRtcEchoCanceller aec(kRate);
  EXPECT_EQ(aec.chunkFrames(), 480u);
  std::vector<float> out;
  const std::vector<float> block(700, 0.1f);
  aec.processNearEnd(block.data(), 700, out);  // one chunk out, 220 kept
  EXPECT_EQ(out.size(), 480u);
  EXPECT_EQ(aec.pendingNearFrames(), 220u);
  aec.processNearEnd(block.data(), 260, out);  // completes the chunk exactly
  EXPECT_EQ(out.size(), 960u);
  EXPECT_EQ(aec.pendingNearFrames(), 0u);
  aec.processNearEnd(block.data(), 100, out);
  EXPECT_EQ(out.size(), 960u);
  EXPECT_EQ(aec.pendingNearFrames(), 100u);
}

TEST(WebRtcEchoCanceller, RefusesARateTheModuleCannotRunAt) {
  EXPECT_THROW(WebRtcEchoCanceller(44100), std::runtime_error);
  EXPECT_THROW(WebRtcEchoCanceller(0), std::runtime_error);
}

}  // namespace
}  // namespace welm
