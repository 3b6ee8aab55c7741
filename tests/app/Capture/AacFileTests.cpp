// The AAC file layer: exact lengths, channel order, the encoder settings, and its failures.
#include <cmath>
#include <fstream>
#include <functional>

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AudioSignals.h"
#include "Capture/AacFileReader.h"
#include "Capture/AacFileWriter.h"
#include "Capture/AudioFileError.h"
#include "LogCapture.h"
#include "ServiceGuard.h"

namespace {

namespace fs = std::filesystem;
using welm::AacFileReader;
using welm::AacFileSettings;
using welm::AacFileWriter;
using welm::AudioFileError;
using namespace welm::test;

class AacFile : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return fs::path(dir_.path().toStdString()) / name; }
  QTemporaryDir dir_;
};

TEST_F(AacFile, ReadsBackExactlyTheFramesWritten) {
  LogCapture logs;
  // Lengths around the encoder's 1024-frame packets, and the 100,000 of a typical test.
  for (const std::int64_t frames : {1, 1023, 1024, 1025, 4096, 100000}) {
    const auto path = file("len-" + std::to_string(frames) + ".m4a");
    AacFileWriter writer(path, AacFileSettings{});
    const auto left = tone(440, 0.25, frames), right = tone(1000, 0.25, frames);
    // Uneven blocks, so the writer's own framing is exercised.
    for (std::int64_t at = 0; at < frames;) {
      const std::int64_t n = std::min<std::int64_t>(777, frames - at);
      const float* block[] = {left.data() + at, right.data() + at};
      writer.write(block, n);
      at += n;
    }
    EXPECT_EQ(writer.framesWritten(), frames);
    writer.close();

    AacFileReader reader(path);
    EXPECT_EQ(reader.length(), frames) << frames;
    EXPECT_EQ(reader.channelCount(), 2);
    EXPECT_EQ(reader.sampleRate(), 48000);
    const auto channels = readAllChannels(path, 3000);
    EXPECT_EQ(static_cast<std::int64_t>(channels[0].size()), frames) << frames;
    EXPECT_EQ(static_cast<std::int64_t>(channels[1].size()), frames) << frames;
  }
  // The muxer accepted every packet as it came (no "invalid duration" and the like).
  EXPECT_FALSE(logs.contains("co.quorvanelab.kvz.FFmpeg")) << logs.lines().join("\n").toStdString();
}

TEST_F(AacFile, KeepsTheChannelOrderAndTheSignal) {
  const auto path = file("order.m4a");
  const auto first = tone(440, 0.25, 48000), second = tone(1000, 0.0625, 48000);
  writeChannels(path, {first, second});
  const auto channels = readAllChannels(path);
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_GT(tonePower(channels[0], 440), 100 * tonePower(channels[0], 1000));
  EXPECT_GT(tonePower(channels[1], 1000), 100 * tonePower(channels[1], 440));
  EXPECT_NEAR(measuredFrequency(channels[0]), 440, 0.5);
  // The decoder trims the priming, so the decoded tone lines up with what was written.
  const auto rmsError = [&](int lag) {
    double sum = 0;
    for (std::size_t i = 2000; i < 46000; ++i) {
      const double d = channels[0][i] - first[static_cast<std::size_t>(static_cast<int>(i) + lag)];
      sum += d * d;
    }
    return std::sqrt(sum / 44000);
  };
  EXPECT_LT(rmsError(0), 0.01);
  EXPECT_LT(rmsError(0), rmsError(1) / 1.5);
  EXPECT_LT(rmsError(0), rmsError(-1) / 1.5);
}

TEST_F(AacFile, AToneFromTheVeryFirstFrameComesBackFaithfullyFromTheStart) {
  // Every segment file starts with audio at its first frame. The encoder must not need a run-up:
  // a start-up burst there would be a click at every segment start, and the join re-encodes it.
  const auto path = file("start.m4a");
  const std::int64_t frames = 24000;
  struct Case {
    double frequency, amplitude;
  };
  const Case cases[] = {{440, 0.25}, {1000, 0.0625}};
  const auto first = tone(cases[0].frequency, cases[0].amplitude, frames);
  const auto second = tone(cases[1].frequency, cases[1].amplitude, frames);
  writeChannels(path, {first, second});
  const auto channels = readAllChannels(path);
  ASSERT_EQ(channels.size(), 2u);
  const std::vector<float>* written[] = {&first, &second};
  for (std::size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(channels[c].size(), written[c]->size());
    float worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < channels[c].size(); ++i) {
      const float error = std::abs(channels[c][i] - (*written[c])[i]);
      if (error > worst) worst = error, worstAt = i;
    }
    EXPECT_LT(worst, 0.1 * cases[c].amplitude) << "channel " << c + 1 << " at frame " << worstAt;
  }
}

TEST_F(AacFile, APieceCutFromALongerStreamDecodesAtItsEdgesAsCleanlyAsInItsMiddle) {
  // A segment of a recording starts and ends mid-tone. Encoded on its own, its edges come back as
  // an abrupt start and stop with a burst of codec noise (about 0.05 here); with the audio around
  // it as lead and tail they come back as clean as the middle, and the file holds exactly the piece.
  const std::int64_t start = 48027, frames = 30000, lead = AacFileWriter::kLeadFrames;
  const auto stream1 = tone(440, 0.25, 3 * 48000), stream2 = tone(1000, 0.0625, 3 * 48000);
  const auto at = [](const std::vector<float>& v, std::int64_t i) { return v.data() + i; };
  const auto path = file("cut.m4a");
  AacFileWriter writer(path, AacFileSettings{});
  const float* before[] = {at(stream1, start - lead), at(stream2, start - lead)};
  writer.lead(before, lead);
  for (std::int64_t done = 0; done < frames; done += 3840) {
    const float* block[] = {at(stream1, start + done), at(stream2, start + done)};
    writer.write(block, std::min<std::int64_t>(3840, frames - done));
  }
  const float* after[] = {at(stream1, start + frames), at(stream2, start + frames)};
  writer.close(after, lead);
  EXPECT_EQ(writer.framesWritten(), frames);

  const auto channels = readAllChannels(path);
  const std::vector<float>* streams[] = {&stream1, &stream2};
  for (std::size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(static_cast<std::int64_t>(channels[c].size()), frames);
    float worst = 0;
    std::size_t worstAt = 0;
    for (std::size_t i = 0; i < channels[c].size(); ++i) {
      const float error = std::abs(channels[c][i] - (*streams[c])[static_cast<std::size_t>(start) + i]);
      if (error > worst) worst = error, worstAt = i;
    }
    EXPECT_LT(worst, 0.005) << "channel " << c + 1 << " at frame " << worstAt;
  }
}

TEST_F(AacFile, ReadStopsAtTheLengthAndReportsZero) {
  const auto path = file("end.m4a");
  writeChannels(path, {tone(440, 0.25, 5000), tone(440, 0.25, 5000)});
  AacFileReader reader(path);
  std::vector<float> a(8192), b(8192);
  float* block[] = {a.data(), b.data()};
  EXPECT_EQ(reader.read(block, 8192), 5000);
  EXPECT_EQ(reader.position(), 5000);
  EXPECT_EQ(reader.read(block, 8192), 0);
}

TEST_F(AacFile, ProbesAsStereoAacAtTheAskedRate) {
  WELM_REQUIRE_SERVICE(toolAvailable("ffprobe"), "ffprobe is not installed");
  const auto path = file("probe.m4a");
  // Noise needs the whole budget; the encoder spends less on a pure tone than it is allowed to.
  std::vector<float> left(10 * 48000), right(10 * 48000);
  std::uint32_t state = 12345;
  const auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f * 0.4f - 0.2f;
  };
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = noise(), right[i] = noise();
  writeChannels(path, {left, right});
  const auto fields = probeAudioStream(path);
  EXPECT_EQ(fields.at("codec_name"), "aac");
  EXPECT_EQ(fields.at("sample_rate"), "48000");
  EXPECT_EQ(fields.at("channels"), "2");
  EXPECT_NEAR(std::stod(fields.at("bit_rate")), 160000, 16000);
  EXPECT_EQ(fields.at("duration_ts"), "480000");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AacFile, AFileWithoutFramesClosesButDoesNotRead) {
  // A segment closed before any audio came is complete on disk but has no audio to read.
  const auto path = file("empty.m4a");
  AacFileWriter writer(path, AacFileSettings{});
  EXPECT_NO_THROW(writer.close());
  EXPECT_THROW(AacFileReader{path}, AudioFileError);
}

TEST_F(AacFile, SkippingGivesExactlyTheFramesOfAReadFromTheStart) {
  const auto path = file("speech.m4a");
  // A tone with noise, so the coder has every kind of work, in a file cut from a longer stream.
  auto mic = tone(440, 0.25, 100000), system = tone(2900, 0.1, 100000);
  std::uint32_t state = 1;
  for (auto* channel : {&mic, &system}) {
    for (float& sample : *channel) {
      state = state * 1664525u + 1013904223u;
      sample += 0.02f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
  }
  writeChannels(path, {mic, system});
  const auto whole = readAllChannels(path);

  for (const std::int64_t target : {0, 1, 1023, 1024, 1025, 2047, 2048, 3000, 4096, 50000, 99999, 100000, 200000}) {
    AacFileReader reader(path);
    reader.skipTo(target);
    const std::int64_t from = std::min<std::int64_t>(target, 100000);
    EXPECT_EQ(reader.position(), from) << target;
    std::vector<float> a(100000), b(100000);
    float* channels[] = {a.data(), b.data()};
    const std::int64_t got = reader.read(channels, 100000);
    ASSERT_EQ(got, 100000 - from) << target;
    for (std::int64_t i = 0; i < got; ++i) {
      const auto at = static_cast<std::size_t>(from + i);
      if (a[static_cast<std::size_t>(i)] != whole[0][at] || b[static_cast<std::size_t>(i)] != whole[1][at]) {
        ADD_FAILURE() << "skipping to " << target << " differs at frame " << at;
        break;
      }
    }
  }
  AacFileReader reader(path);
  (void)reader.read(std::vector<float*>{mic.data(), system.data()}.data(), 10);
  EXPECT_THROW(reader.skipTo(5000), AudioFileError) << "only before the first read";
}

TEST_F(AacFile, DataEndingBeforeTheStatedLengthIsTheEndOfFileCase) {
  WELM_REQUIRE_SERVICE(toolAvailable("ffmpeg"), "ffmpeg is not installed");
  // With the index at the front, a cut-off file still states its full length.
  const auto whole = file("whole.m4a"), cut = file("cut.m4a");
  ASSERT_TRUE(runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                 "-af", "atrim=end_sample=100000,pan=stereo|c0=c0|c1=c0", "-c:a", "aac", "-b:a",
                                 "160k", "-movie_timescale", "48000", "-movflags", "faststart", "-f", "ipod",
                                 whole.string()}));
  fs::copy_file(whole, cut);
  fs::resize_file(cut, fs::file_size(whole) / 2);

  AacFileReader reader(cut);
  EXPECT_EQ(reader.length(), 100000);
  std::vector<float> a(8192), b(8192);
  float* block[] = {a.data(), b.data()};
  std::int64_t total = 0;
  try {
    for (;;) {
      const auto got = reader.read(block, 8192);
      ASSERT_GT(got, 0) << "a read below the length never returns 0";
      total += got;
    }
  } catch (const AudioFileError& error) {
    EXPECT_TRUE(error.isEndOfFile()) << error.what();
  }
  EXPECT_GT(total, 20000);
  EXPECT_LT(total, 100000);
  EXPECT_EQ(reader.position(), total);

  // Skipping past where the data ends is the same case.
  AacFileReader skipping(cut);
  try {
    skipping.skipTo(total + 5000);
    ADD_FAILURE() << "skipped past the data";
  } catch (const AudioFileError& error) {
    EXPECT_TRUE(error.isEndOfFile()) << error.what();
  }
}

TEST_F(AacFile, FailuresNameTheFileAndTheStep) {
  const auto garbage = file("garbage.m4a");
  std::ofstream(garbage) << "this is not an audio file";
  struct Case {
    const char* name;
    std::function<void()> action;
  };
  const std::vector<Case> cases = {
      {"missing file", [&] { AacFileReader r(file("missing.m4a")); }},
      {"not audio", [&] { AacFileReader r(garbage); }},
      {"folder does not exist", [&] { AacFileWriter w(file("no/such/folder.m4a"), AacFileSettings{}); }},
      {"rate that is not whole", [&] { AacFileWriter w(file("rate.m4a"), AacFileSettings{44100.5, 2, 160000}); }},
  };
  for (const auto& c : cases) {
    try {
      c.action();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const AudioFileError& error) {
      EXPECT_FALSE(error.isEndOfFile()) << c.name;
      EXPECT_NE(std::string(error.what()).find(".m4a"), std::string::npos) << c.name << ": " << error.what();
    }
  }
}

TEST_F(AacFile, AWriterDroppedWithoutCloseStillCompletesItsFile) {
  const auto path = file("dropped.m4a");
  {
    AacFileWriter writer(path, AacFileSettings{});
    const auto left = tone(440, 0.25, 3000), right = tone(440, 0.25, 3000);
    const float* block[] = {left.data(), right.data()};
    writer.write(block, 3000);
  }
  EXPECT_EQ(AacFileReader(path).length(), 3000);
}

}  // namespace
