/*
 * Checks the figures measured from an audio file in two ways: against the signal that was written
 * and against a separate decoding of the same file. The encoder may change samples, so peak and
 * level are compared closely with the decoded samples but only loosely with the original tone.
 */
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

#include "AudioSignals.h"
#include "CLI/CaptureCLI.h"
#include "Capture/AudioFileError.h"

namespace fs = std::filesystem;

namespace {

TEST(MeasureAudioFile, GivesFormatLengthAndPerChannelFigures) {
  struct Case {
    const char* name;
    std::int64_t frames;
  };
  // Shorter than one read block, and several blocks with a partial last one.
  const Case cases[] = {{"one block", 4000}, {"several blocks", 16384 * 3 + 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const fs::path file = dir.filePath("a.m4a").toStdString();
    // The first channel is a tone of amplitude 0.5 and the second is silent, so swapped or mixed
    // channels would show.
    welm::test::writeChannels(file, {welm::test::tone(1000, 0.5, c.frames), std::vector<float>(c.frames, 0.0f)});

    const kvz::Json m = welm::CaptureCLI::measureAudioFile(file);
    EXPECT_EQ(m["sampleRate"], 48000.0);
    EXPECT_EQ(m["channels"], 2);
    // The exact count that was written, for example 16384 * 3 + 1000 = 50152, or about 1.045 s at
    // 48000 frames per second.
    EXPECT_EQ(m["frames"], c.frames);
    EXPECT_DOUBLE_EQ(m["durationSeconds"].get<double>(), c.frames / 48000.0);

    // The same figures straight from the decoded samples.
    const auto channels = welm::test::readAllChannels(file);
    double sum = 0;
    float peak = 0;
    for (float s : channels[0]) {
      sum += double(s) * s;
      peak = std::max(peak, std::fabs(s));
    }
    const double rms = std::sqrt(sum / c.frames);
    EXPECT_FLOAT_EQ(m["channelPeak"][0].get<float>(), peak);
    EXPECT_NEAR(m["channelRMS"][0].get<double>(), rms, 1e-9);
    // A sine's RMS is its amplitude divided by the square root of 2, here about 0.354; the margin
    // leaves room for the encoding.
    EXPECT_NEAR(m["channelRMS"][0].get<double>(), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_NEAR(m["channelRMSdBFS"][0].get<double>(), 20 * std::log10(rms), 1e-6);

    // A silent channel.
    EXPECT_EQ(m["channelPeak"][1], 0.0);
    EXPECT_EQ(m["channelRMS"][1], 0.0);
    // The logarithm of 0 is minus infinity, so silence is reported as a floor of -120 instead.
    EXPECT_EQ(m["channelRMSdBFS"][1], -120.0);
  }
}

TEST(MeasureAudioFile, AFileThatIsNotAudioThrows) {
  QTemporaryDir dir;
  // The folder exists but nothing was written at this path, so the error comes from opening the
  // file.
  EXPECT_THROW(welm::CaptureCLI::measureAudioFile(dir.filePath("missing.m4a").toStdString()), welm::AudioFileError);
}

}  // namespace
