// The parallel join: exact lengths and the file's shape, seams that do not show in a continuous
// tone, a segment that fails mid-join, and cancellation.
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AudioSignals.h"
#include "Capture/AacFileReader.h"
#include "Capture/AudioFileError.h"
#include "Capture/SegmentJoiner.h"
#include "Capture/SegmentWriter.h"
#include "ServiceGuard.h"

namespace {

namespace fs = std::filesystem;
using welm::AacFileReader;
using welm::SegmentJoiner;
using welm::SegmentWriter;
using namespace welm::test;
using namespace std::chrono_literals;

constexpr double kRate = 48000;
constexpr double kMicHz = 440, kMicAmplitude = 0.25, kSystemHz = 1000, kSystemAmplitude = 0.0625;

class SegmentJoinerTest : public ::testing::Test {
 protected:
  fs::path dir() const { return fs::path(tmp_.path().toStdString()); }

  // A session's segments as the segment writer leaves them: a continuous tone on each channel,
  // `blocks` written one after another, each block cut into segments of `segmentSeconds`.
  std::vector<SegmentJoiner::Segment> recordTones(double segmentSeconds, std::vector<std::int64_t> blocks) {
    SegmentWriter writer(dir(), "20240501-101500-ABCD", kvz::Date{}, kRate, segmentSeconds, 80000);
    writer.openSegment(0);
    std::int64_t phase = 27;  // segment boundaries fall mid-tone, not at zero crossings
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      if (b > 0) {
        writer.closeCurrentSegment(true);  // a sleep: the next block starts a new segment
        EXPECT_TRUE(writer.startFreshSegment());
      }
      for (std::int64_t done = 0; done < blocks[b];) {
        const std::int64_t n = std::min<std::int64_t>(3840, blocks[b] - done);
        writer.write(tone(kMicHz, kMicAmplitude, n, kRate, phase), tone(kSystemHz, kSystemAmplitude, n, kRate, phase));
        phase += n;
        done += n;
      }
    }
    writer.closeCurrentSegment(true);
    std::vector<SegmentJoiner::Segment> segments;
    for (const auto& entry : writer.manifest().segments) segments.push_back({dir() / entry.file, entry.frames});
    return segments;
  }

  static std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  QTemporaryDir tmp_;
};

TEST_F(SegmentJoinerTest, TheJoinedFileHoldsExactlyTheSegmentsFramesAsOneStereoAacTrack) {
  // Cut by two sleeps into 100,000, 77,777 and 50,001 frames; pieces of every size around them.
  const auto segments = recordTones(60, {100000, 77777, 50001});
  ASSERT_EQ(segments.size(), 3u);
  const auto output = dir() / "recording.m4a";
  for (const std::int64_t pieceFrames : {1024, 7 * 1024, 100000, 512 * 1024}) {
    SCOPED_TRACE(pieceFrames);
    const auto frames = SegmentJoiner::join(segments, output, 80000, kRate, {}, {3, pieceFrames});
    EXPECT_EQ(frames, 227778);
    EXPECT_EQ(AacFileReader(output).length(), 227778);
    const auto channels = readAllChannels(output);
    EXPECT_EQ(channels[0].size(), 227778u);
    EXPECT_EQ(channels[1].size(), 227778u);
    EXPECT_FALSE(fs::exists(dir() / "recording.joining.m4a"));
  }

  WELM_REQUIRE_SERVICE(toolAvailable("ffprobe"), "ffprobe is not installed");
  const auto fields = probeAudioStream(output);
  EXPECT_EQ(fields.at("codec_name"), "aac");
  EXPECT_EQ(fields.at("sample_rate"), "48000");
  EXPECT_EQ(fields.at("channels"), "2");
  EXPECT_EQ(fields.at("duration_ts"), "227778");
}

TEST_F(SegmentJoinerTest, AToneAcrossTenOneSecondSegmentsShowsNoSeam) {
  const auto segments = recordTones(1.0, {10 * 48000});
  ASSERT_EQ(segments.size(), 10u);
  const auto output = dir() / "recording.m4a";
  // Pieces of 23 encoder frames put piece seams all over the segments, one on a segment seam's
  // encoder frame; one worker or several must give the same stream.
  const SegmentJoiner::Options splits[] = {{1, 23 * 1024}, {4, 23 * 1024}, {3, 47 * 1024}};
  for (const auto& options : splits) {
    SCOPED_TRACE(testing::Message() << options.workers << " workers, pieces of " << options.pieceFrames);
    ASSERT_EQ(SegmentJoiner::join(segments, output, 80000, kRate, {}, options), 10 * 48000);
    const auto channels = readAllChannels(output);

    std::set<std::size_t> seams;
    for (std::size_t at = 48000; at < 10 * 48000; at += 48000) seams.insert(at);
    for (auto at = static_cast<std::size_t>(options.pieceFrames); at < 10 * 48000; at += options.pieceFrames) {
      seams.insert(at);
    }
    const double hz[] = {kMicHz, kSystemHz}, amplitude[] = {kMicAmplitude, kSystemAmplitude};
    for (std::size_t c = 0; c < 2; ++c) {
      // The largest step a sine of this frequency and level takes from one sample to the next.
      const double own = amplitude[c] * 2 * std::sin(std::numbers::pi * hz[c] / kRate);
      for (const std::size_t seam : seams) {
        EXPECT_LE(largestStep(channels[c], seam - 1024, seam + 1024), own * 1.05)
            << "channel " << c + 1 << " at the seam " << seam;
      }
      // A dropped, doubled or shifted packet anywhere would leave the one sine.
      const auto deviation = deviationFromOneSine(channels[c], hz[c], 2048, channels[c].size() - 2048);
      EXPECT_LT(deviation.largest, 0.005) << "channel " << c + 1 << " at frame " << deviation.at;
    }
  }
}

TEST_F(SegmentJoinerTest, ASegmentThatFailsToDecodeFailsTheJoinAndLeavesNoOutput) {
  const auto segments = recordTones(1.0, {8 * 48000});
  ASSERT_EQ(segments.size(), 8u);
  // Noise over the middle of the fifth segment's audio data: its header still reads.
  const auto broken = segments[4].file;
  {
    std::fstream file(broken, std::ios::in | std::ios::out | std::ios::binary);
    const auto size = static_cast<std::streamoff>(fs::file_size(broken));
    std::mt19937 random(7);
    file.seekp(size / 3);
    for (std::streamoff i = 0; i < size / 3; ++i) file.put(static_cast<char>(random()));
  }
  std::map<fs::path, std::string> before;
  for (const auto& segment : segments) before[segment.file] = bytesOf(segment.file);

  const auto output = dir() / "recording.m4a";
  { std::ofstream(output) << "an earlier attempt"; }
  try {
    SegmentJoiner::join(segments, output, 80000, kRate, {}, {4, 7 * 1024});
    FAIL() << "the join succeeded";
  } catch (const welm::AudioFileError& error) {
    EXPECT_FALSE(error.isEndOfFile()) << error.what();
  }
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(dir() / "recording.joining.m4a"));
  for (const auto& segment : segments) EXPECT_EQ(bytesOf(segment.file), before[segment.file]) << segment.file;
}

TEST_F(SegmentJoinerTest, CancellingStopsTheJoinAndLeavesNoOutput) {
  const auto segments = recordTones(5.0, {40 * 48000});
  const auto output = dir() / "recording.m4a";
  const auto partial = dir() / "recording.joining.m4a";

  std::stop_source cancelled;
  cancelled.request_stop();
  EXPECT_THROW(SegmentJoiner::join(segments, output, 80000, kRate, cancelled.get_token()), SegmentJoiner::Cancelled);
  EXPECT_FALSE(fs::exists(partial));

  // Cancelled once the first pieces have reached the file.
  std::stop_source cancel;
  std::atomic<bool> done = false;
  std::thread quitter([&] {
    std::error_code ec;
    while (!done && !(fs::exists(partial, ec) && fs::file_size(partial, ec) > 4096)) std::this_thread::sleep_for(1ms);
    cancel.request_stop();
  });
  EXPECT_THROW(SegmentJoiner::join(segments, output, 80000, kRate, cancel.get_token(), {2, 1024}),
               SegmentJoiner::Cancelled);
  done = true;
  quitter.join();
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(partial));
  for (const auto& segment : segments) EXPECT_TRUE(fs::exists(segment.file));
}

}  // namespace
