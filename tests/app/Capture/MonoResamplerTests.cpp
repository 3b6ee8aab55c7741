// Mono resampler: folding, continuity across blocks, lengths, and its failures.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "AudioSignals.h"
#include "Capture/MonoResampler.h"
#include "KVZCore/Recording/CaptureError.h"

namespace {

using welm::MonoResampler;
using welm::PcmFormat;
using welm::test::tone;

// Runs `input` (interleaved stereo float at 44.1 kHz) through a resampler in blocks of the sizes
// given, cycling through them; returns the concatenated output.
std::vector<float> resampleInBlocks(const std::vector<float>& interleaved, const std::vector<std::int64_t>& sizes) {
  // One resampler serves all blocks, so the filter's state carries over from each block to the
  // next.
  MonoResampler resampler(PcmFormat{44100, 2, AV_SAMPLE_FMT_FLT}, 48000);
  std::vector<float> out;
  const auto frames = static_cast<std::int64_t>(interleaved.size() / 2);
  std::size_t next = 0;
  for (std::int64_t at = 0; at < frames;) {
    // Sizes repeat from the start when used up, and the last block is cut to the frames left. The
    // list must not be empty and its sizes must be positive, or the loop would not move forward.
    const std::int64_t n = std::min(sizes[next++ % sizes.size()], frames - at);
    // Interleaved audio is a single plane, and with two channels frame n starts at sample 2 * n.
    const void* planes[] = {interleaved.data() + 2 * at};
    // A block may give no output while the filter waits for more input. That is skipped, not
    // treated as an error, because the frames come out with a later block.
    if (auto block = resampler.convert(planes, n)) out.insert(out.end(), block->begin(), block->end());
    at += n;
  }
  return out;
}

TEST(MonoResampler, ChunkedResamplingEqualsOneShot) {
  const std::int64_t frames = 3 * 44100;
  // Both channels are equal, so folding them to mono keeps the amplitude at 0.25.
  const auto left = tone(440, 0.25, frames, 44100), right = tone(440, 0.25, frames, 44100);
  std::vector<float> interleaved;
  for (std::int64_t i = 0; i < frames; ++i) {
    interleaved.push_back(left[static_cast<std::size_t>(i)]);
    interleaved.push_back(right[static_cast<std::size_t>(i)]);
  }
  const auto oneShot = resampleInBlocks(interleaved, {frames});
  // The sizes include a single frame and odd counts, so block borders fall at uneven places in the
  // wave.
  const auto chunked = resampleInBlocks(interleaved, {441, 1, 4096, 13, 1000});

  // 132300 frames at 44.1 kHz become 144000 at 48 kHz.
  const double expected = static_cast<double>(frames) * 48000 / 44100;
  EXPECT_NEAR(static_cast<double>(oneShot.size()), expected, 64) << "only the filter's tail is held back";
  ASSERT_EQ(chunked.size(), oneShot.size());
  for (std::size_t i = 0; i < oneShot.size(); ++i) ASSERT_NEAR(chunked[i], oneShot[i], 1e-6) << "at " << i;
  EXPECT_NEAR(welm::test::measuredFrequency(chunked), 440, 0.2);
  // A 440 Hz sine at 0.25 moves by at most about 0.0144 per frame at 48 kHz, so a larger step
  // would be a break at a block border. The first 100 frames are left out as the filter's start.
  EXPECT_LT(welm::test::largestStep(chunked, 100, chunked.size() - 1), 0.016f);
}

TEST(MonoResampler, FoldsEveryInputLayoutToMono) {
  struct Case {
    const char* name;
    PcmFormat format;
    std::vector<std::vector<float>> channels;  // per channel, as floats
    float expected;
  };
  // Two channels are averaged, so 0.5 and 0.25 give 0.375, while three at 0.5 end at the limit of
  // 1.0 and not at their average.
  const std::vector<Case> cases = {
      {"interleaved float, opposite channels cancel", {48000, 2, AV_SAMPLE_FMT_FLT}, {{1.0f}, {-1.0f}}, 0.0f},
      {"planar float, two channels average", {48000, 2, AV_SAMPLE_FMT_FLTP}, {{0.8f}, {0.8f}}, 0.8f},
      {"interleaved 16-bit, three channels clamp", {48000, 3, AV_SAMPLE_FMT_S16}, {{0.5f}, {0.5f}, {0.5f}}, 1.0f},
      {"interleaved 32-bit, two channels average", {48000, 2, AV_SAMPLE_FMT_S32}, {{0.5f}, {0.25f}}, 0.375f},
      {"mono 16-bit", {48000, 1, AV_SAMPLE_FMT_S16}, {{-0.5f}}, -0.5f},
  };
  const std::int64_t frames = 4800;
  for (const auto& c : cases) {
    MonoResampler resampler(c.format, 48000);
    const int bytes = av_get_bytes_per_sample(c.format.sampleFormat);
    const auto channels = static_cast<std::size_t>(c.format.channelCount);
    // One buffer serves both layouts; stereo float takes 4800 * 2 * 4 = 38400 bytes.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(frames) * channels * static_cast<std::size_t>(bytes));
    for (std::int64_t i = 0; i < frames; ++i) {
      for (std::size_t ch = 0; ch < channels; ++ch) {
        const float v = c.channels[ch][0];
        const bool planar = av_sample_fmt_is_planar(c.format.sampleFormat) != 0;
        // The second channel's first sample is at slot 4800 when planar, after the whole first
        // channel, and at slot 1 when interleaved.
        const std::size_t slot = planar ? ch * static_cast<std::size_t>(frames) + static_cast<std::size_t>(i)
                                        : static_cast<std::size_t>(i) * channels + ch;
        std::uint8_t* at = data.data() + slot * static_cast<std::size_t>(bytes);
        if (bytes == 4 && c.format.isFloat32()) {
          std::memcpy(at, &v, 4);
        } else if (bytes == 4) {
          // The factor is a double, as a float could not hold 2147483647 exactly and full scale
          // would round past the 32-bit range.
          const auto s = static_cast<std::int32_t>(std::lround(v * 2147483647.0));
          std::memcpy(at, &s, 4);
        } else {
          // Scaled to the 16-bit range: 0.5 becomes 16384 and -0.5 becomes -16384.
          const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
          std::memcpy(at, &s, 2);
        }
      }
    }
    std::vector<const void*> planes;
    // Interleaved formats have one plane at offset 0; the second plane of the planar float case
    // starts at byte 19200.
    for (int p = 0; p < c.format.planeCount(); ++p) {
      planes.push_back(data.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(frames) *
                                         static_cast<std::size_t>(bytes));
    }
    const auto out = resampler.convert(planes, frames);
    ASSERT_TRUE(out.has_value()) << c.name;
    EXPECT_GT(out->size(), 4000u) << c.name;
    // The input is constant, so after the first frames, where the filter settles, each output
    // frame must equal the folded value.
    for (std::size_t i = 100; i < out->size(); ++i) ASSERT_NEAR((*out)[i], c.expected, 1e-3) << c.name << " at " << i;
  }
}

TEST(MonoResampler, MonoFloatAtTheTargetRatePassesThrough) {
  MonoResampler resampler(PcmFormat::monoFloat(48000), 48000);
  EXPECT_DOUBLE_EQ(resampler.ratio(), 1.0);
  const auto input = tone(440, 0.25, 4800);
  const void* planes[] = {input.data()};
  const auto out = resampler.convert(planes, 4800);
  ASSERT_TRUE(out.has_value());
  EXPECT_NEAR(static_cast<double>(out->size()), 4800, 32);
  // Compared index by index, so a delay would fail here as well as a change in level.
  for (std::size_t i = 0; i < out->size(); ++i) ASSERT_NEAR((*out)[i], input[i], 1e-6);
}

TEST(MonoResampler, ABlockThatYieldsNoFramesGivesNothing) {
  MonoResampler resampler(PcmFormat{44100, 1, AV_SAMPLE_FMT_FLT}, 48000);
  const float one = 0.5f;
  const void* planes[] = {&one};
  EXPECT_FALSE(resampler.convert(planes, 1).has_value()) << "held back for the next block";
  EXPECT_FALSE(resampler.convert(planes, 0).has_value());
  // Two planes for a mono interleaved format, which has only one.
  const void* tooFew[] = {&one, &one};
  EXPECT_FALSE(resampler.convert(tooFew, 1).has_value()) << "planes that do not match the format";
}

TEST(MonoResampler, AFormatWithoutAConverterNamesBothFormats) {
  // A rate of zero, a missing sample format and a rate that is not a whole number are each refused
  // by the constructor.
  for (const PcmFormat& format : {PcmFormat{0, 2, AV_SAMPLE_FMT_FLT}, PcmFormat{44100, 2, AV_SAMPLE_FMT_NONE},
                                  PcmFormat{44100.5, 1, AV_SAMPLE_FMT_FLT}}) {
    try {
      MonoResampler resampler(format, 48000);
      ADD_FAILURE() << format.description() << ": no error";
    } catch (const kvz::CaptureError& error) {
      EXPECT_EQ(error.kind(), kvz::CaptureError::Kind::formatUnavailable);
      // The detail names the source format first, then the mono float format at the target rate.
      EXPECT_EQ(error.detail(), "converter " + format.description() + " -> 1 ch, 48000 Hz, fltp, non-interleaved");
    }
  }
}

}  // namespace
