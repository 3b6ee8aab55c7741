#include <algorithm>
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
  EXPECT_GE(reduction, 10.0);

  // With nothing playing, the user's tone comes through at its level (within 3 dB).
  WebRtcEchoCanceller nearRun(kRate);
  const std::vector<float> silence(frames, 0.0f);
  const auto kept = process(nearRun, silence, nearOnly);
  const std::size_t toneFrom = frames - kRate * 3, toneTo = kept.size();
  const double change = 10 * std::log10(energy(kept, toneFrom, toneTo) / energy(nearOnly, toneFrom, toneTo));
  EXPECT_NEAR(change, 0.0, 3.0);
}

// The user's tone goes on unchanged whatever the reference does: no step beyond the tone's own
// (a 440 Hz sine at 0.5 steps by 0.029 at most) and no 5 ms stretch below a quarter of its power.
TEST(WebRtcEchoCanceller, AContinuousNearToneIsNeitherClickedNorBlankedByTheReference) {
  struct Case {
    const char* name;
    double farFirstAt;            // the reference delivers nothing before (an idle output's monitor)
    double stallFrom, stallTo;    // the reference delivers nothing in between, then all of it at once
    double toneFrom, toneTo;      // the far side's 1000 Hz tone
    double gapFrom = 0, gapTo = 0;  // silence inside it (a server's gap, fed as silence)
  };
  const Case cases[] = {
      {"reference from the start", 0, 0, 0, 2, 6},
      {"reference's first data mid-tone", 3, 0, 0, 3, 8},
      {"reference stalls 2 s, then a burst", 0, 4, 6, 2, 8},
      {"a 40 ms gap in the far tone", 0, 0, 0, 2, 8, 5, 5.04},
      {"a 43 ms gap in the far tone", 0, 0, 0, 2, 8, 5.013, 5.056},
  };
  const std::size_t frames = static_cast<std::size_t>(kRate) * 10;
  const auto at = [](double seconds) { return static_cast<std::size_t>(seconds * kRate); };
  const std::vector<float> near = test::tone(440, 0.5, static_cast<std::int64_t>(frames));
  const std::vector<float> farTone = test::tone(1000, 0.5, static_cast<std::int64_t>(frames));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> far(frames, 0.0f);
    std::copy(farTone.begin() + at(c.toneFrom), farTone.begin() + at(c.toneTo), far.begin() + at(c.toneFrom));
    std::fill(far.begin() + at(c.gapFrom), far.begin() + at(c.gapTo), 0.0f);
    WebRtcEchoCanceller aec(kRate);
    std::vector<float> out;
    std::size_t farFed = at(c.farFirstAt);
    for (std::size_t block = 0; block < frames; block += 4096) {
      const std::size_t end = std::min(block + 4096, frames);
      const bool stalled = end > at(c.stallFrom) && end < at(c.stallTo);
      if (!stalled && end > farFed) {
        aec.analyzeFarEnd(far.data() + farFed, end - farFed);
        farFed = end;
      }
      aec.processNearEnd(near.data() + block, end - block, out);
    }
    float largestStep = 0;
    for (std::size_t i = kRate / 10; i + 1 < out.size(); ++i)
      largestStep = std::max(largestStep, std::fabs(out[i + 1] - out[i]));
    EXPECT_LE(largestStep, 0.035f);
    double weakest = 1;
    for (std::size_t from = kRate / 10; from + 240 <= out.size(); from += 240)
      weakest = std::min(weakest, energy(out, from, from + 240) / 240);
    EXPECT_GE(weakest, 0.125 / 4);
  }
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
