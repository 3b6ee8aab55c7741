// Segment writer and joiner: segment files and manifest, exact lengths across the join,
// continuity and channel order, sleep and wake, and the join's failure cases.
#include <fstream>
#include <functional>
#include <sstream>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AudioSignals.h"
#include "Capture/AacFileReader.h"
#include "Capture/AudioFileError.h"
#include "Capture/SegmentWriter.h"
#include "KVZCore/Recording/CaptureError.h"
#include "KVZCore/Text/PathComponent.h"
#include "KVZCore/Recording/RecordingManifest.h"
#include "ServiceGuard.h"

namespace {

namespace fs = std::filesystem;
using kvz::CaptureError;
using welm::AacFileReader;
using kvz::RecordingManifest;
using welm::SegmentWriter;
using namespace welm::test;
using Segment = RecordingManifest::Segment;

// Shared by the writer, the tones and the join; dividing a frame count by it gives a segment
// length in seconds.
constexpr double kRate = 48000;

// GoogleTest builds a new fixture for each test, so each starts with an empty folder and phase_ at
// 0. Tests make the writer as a local, so it is destroyed before tmp_ removes the folder.
class SegmentWriterTest : public ::testing::Test {
 protected:
  fs::path dir() const { return fs::path(tmp_.path().toStdString()); }

  // Opens nothing: a test calls openSegment(0) itself before the first write, and there is no
  // manifest file until then.
  std::unique_ptr<SegmentWriter> makeWriter(double segmentSeconds) const {
    return std::make_unique<SegmentWriter>(dir(), "20240501-101500-ABCD", kvz::Date{}, kRate, segmentSeconds, 80000);
  }

  // Reads the file anew on each call, so a test sees what the writer has saved by then;
  // writer->manifest() shows the state in memory, which can be ahead of it.
  RecordingManifest manifestOnDisk() const {
    std::ifstream in(dir() / "manifest.json", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return RecordingManifest::decodeJSON(s.str());
  }

  // Writes `frames` frames of a 440 Hz tone (mic) and a 1000 Hz tone (system), continuing the
  // tones' phase across calls, in blocks of `block` frames like the pump does.
  void writeTones(SegmentWriter& writer, std::int64_t frames, std::int64_t block = 3840) {
    for (std::int64_t done = 0; done < frames;) {
      const std::int64_t n = std::min(block, frames - done);
      const auto mic = tone(440, 0.25, n, kRate, phase_), system = tone(1000, 0.0625, n, kRate, phase_);
      writer.write(mic, system);
      // Moves on only after write() has returned. When it throws, the remaining frames are not
      // tried and phase_ stays, so the next call continues the tone where the last written block
      // ended.
      phase_ += n;
      done += n;
    }
  }

  QTemporaryDir tmp_;
  // Frame at which the next block of both tones begins. A test may set it before the first write
  // to choose where in the wave the boundaries fall.
  std::int64_t phase_ = 0;
};

std::vector<std::pair<std::int64_t, std::int64_t>> framesByIndex(const RecordingManifest& m) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const auto& s : m.segments) out.emplace_back(s.index, s.frames);
  return out;
}

TEST_F(SegmentWriterTest, ABlockAcrossABoundaryClosesTheOldSegmentAndOpensTheNext) {
  auto writer = makeWriter(1000 / kRate);  // 1000 frames per segment
  writer->openSegment(0);
  // Opening alone already saves an entry, with 0 frames and not finished.
  EXPECT_EQ(manifestOnDisk().segments, (std::vector<Segment>{{0, "seg-000.m4a", 0, false}}));

  // The block size equals the length, so this is one write() of 1500 frames: 1000 fill segment 0
  // and close it, 500 go into segment 1.
  writeTones(*writer, 1500, 1500);
  EXPECT_EQ(manifestOnDisk().segments,
            (std::vector<Segment>{{0, "seg-000.m4a", 1000, true}, {1, "seg-001.m4a", 0, false}}));
  EXPECT_EQ(writer->framesInOpenSegment(), 500);
  EXPECT_EQ(writer->totalFramesWritten(), 1500);
  EXPECT_EQ(AacFileReader(dir() / "seg-000.m4a").length(), 1000);

  // The open segment's count lives in memory only until the segment closes.
  writeTones(*writer, 100, 100);
  EXPECT_EQ(manifestOnDisk().segments.back(), (Segment{1, "seg-001.m4a", 0, false}));
  EXPECT_EQ(writer->manifest().segments.back().frames, 600);
}

TEST_F(SegmentWriterTest, JoinHoldsExactlyTheSumOfTheSegments) {
  // Segments of 100,000, 77,777 and 50,001 frames, cut by two sleeps.
  auto writer = makeWriter(60);
  writer->openSegment(0);
  // At 60 s a segment would hold 2,880,000 frames, so only the closes here cut the recording. None
  // of the three lengths is a multiple of AAC's usual 1024-sample frame, so padding left in at a
  // segment's end would show in the sum.
  for (const std::int64_t frames : {100000, 77777}) {
    writeTones(*writer, frames, 4096);
    writer->closeCurrentSegment(true);
    ASSERT_TRUE(writer->startFreshSegment());
  }
  writeTones(*writer, 50001, 4096);
  const auto finished = writer->finish({12, 34}, 80000);

  EXPECT_EQ(finished.frames, 227778);
  EXPECT_EQ(finished.file, dir() / "recording.m4a");
  const auto channels = readAllChannels(finished.file);
  EXPECT_EQ(channels[0].size(), 227778u);
  EXPECT_EQ(channels[1].size(), 227778u);

  const auto manifest = manifestOnDisk();
  EXPECT_EQ(framesByIndex(manifest), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 100000}, {1, 77777}, {2, 50001}}));
  EXPECT_EQ(manifest.finalFile, "recording.m4a");
  EXPECT_TRUE(manifest.finishedAt.has_value());
  EXPECT_EQ(manifest.silenceFramesByChannel, (std::vector<std::int64_t>{12, 34}));
  EXPECT_EQ(AacFileReader(dir() / "seg-001.m4a").length(), 77777);

  WELM_REQUIRE_SERVICE(toolAvailable("ffprobe"), "ffprobe is not installed");
  for (const char* name : {"seg-000.m4a", "recording.m4a"}) {
    const auto fields = probeAudioStream(dir() / name);
    EXPECT_EQ(fields.at("codec_name"), "aac") << name;
    EXPECT_EQ(fields.at("sample_rate"), "48000") << name;
    EXPECT_EQ(fields.at("channels"), "2") << name;
  }
}

TEST_F(SegmentWriterTest, ATonePassesOneSecondSegmentsWithoutASeam) {
  auto writer = makeWriter(1.0);
  writer->openSegment(0);
  // 216,000 frames, 4.5 segments' worth, hence the 5 segments below. A second is 12.5 blocks of
  // 3840 frames, so the boundaries at 1 s and 3 s fall inside a block and those at 2 s and 4 s
  // between two blocks.
  writeTones(*writer, 4 * 48000 + 24000);
  const auto finished = writer->finish({0, 0}, 80000);
  ASSERT_EQ(finished.frames, 4 * 48000 + 24000);
  EXPECT_EQ(writer->manifest().segments.size(), 5u);

  const auto channels = readAllChannels(finished.file);
  const auto& mic = channels[0];
  for (std::size_t boundary = 48000; boundary < mic.size(); boundary += 48000) {
    // A 440 Hz sine at 0.25 moves by at most 2 * pi * 440 / 48000 * 0.25 = 0.0144 between
    // neighbouring samples, so 0.05 leaves room for codec error but not for a clear click.
    EXPECT_LE(largestStep(mic, boundary - 64, boundary + 64), 0.05f) << "at the boundary " << boundary;
  }
  EXPECT_LE(largestStep(mic, 0, mic.size()), 0.05f);
  EXPECT_NEAR(measuredFrequency(mic), 440, 0.1);
  // Channel 1 is the microphone block, channel 2 the system block.
  EXPECT_GT(tonePower(mic, 440), 100 * tonePower(mic, 1000));
  EXPECT_GT(tonePower(channels[1], 1000), 100 * tonePower(channels[1], 440));
  EXPECT_NEAR(measuredFrequency(channels[1]), 1000, 0.1);
}

TEST_F(SegmentWriterTest, EverySegmentAndTheJoinHoldTheToneCleanlyUpToTheirEdges) {
  // Boundaries that fall mid-tone, not at its zero crossings: encoded on their own, the segment
  // edges would come back with a burst of codec noise, and the join would carry it at every seam.
  auto writer = makeWriter(1.0);
  writer->openSegment(0);
  // 27 frames are 0.2475 of a 440 Hz cycle. A one-second segment holds whole cycles of both tones,
  // so all three boundaries fall at this same point of the wave.
  phase_ = 27;
  writeTones(*writer, 3 * 48000 + 30000);
  const auto finished = writer->finish({0, 0}, 80000);
  ASSERT_EQ(writer->manifest().segments.size(), 4u);

  // The session itself starts and ends abruptly; those two edges are left out.
  const std::size_t sessionEdge = 2048;
  // Each flag says that the file's edge is also the session's, where sessionEdge frames are left
  // out; an edge that is only a segment boundary is checked to its last frame.
  struct File {
    fs::path path;
    bool startsTheSession, endsTheSession;
  };
  const File files[] = {{dir() / "seg-000.m4a", true, false}, {dir() / "seg-001.m4a", false, false},
                        {dir() / "seg-002.m4a", false, false}, {dir() / "seg-003.m4a", false, true},
                        {finished.file, true, true}};
  const double frequencies[] = {440, 1000};
  for (const File& file : files) {
    const auto channels = readAllChannels(file.path);
    for (std::size_t c = 0; c < 2; ++c) {
      // For seg-001.m4a the range is the whole file; for the join of 174,000 frames it runs from
      // 2048 to 171,952.
      const std::size_t from = file.startsTheSession ? sessionEdge : 0;
      const std::size_t to = channels[c].size() - (file.endsTheSession ? sessionEdge : 0);
      const auto deviation = deviationFromOneSine(channels[c], frequencies[c], from, to);
      EXPECT_LT(deviation.largest, 0.005)
          << file.path.filename() << " channel " << c + 1 << " at frame " << deviation.at;
    }
  }
}

TEST_F(SegmentWriterTest, ClosingRecordsFramesAndFinishedOnlyForAudio) {
  auto writer = makeWriter(60);
  writer->closeCurrentSegment(true);  // nothing open: no manifest is written
  EXPECT_FALSE(fs::exists(dir() / "manifest.json"));

  writer->openSegment(0);
  writer->closeCurrentSegment(true);
  EXPECT_EQ(manifestOnDisk().segments, (std::vector<Segment>{{0, "seg-000.m4a", 0, false}}))
      << "a segment without frames never counts as finished";

  writer->openSegment(0);
  writeTones(*writer, 2000);
  // The argument decides the finished flag only: with false the 2000 frames are still recorded.
  writer->closeCurrentSegment(false);
  EXPECT_EQ(manifestOnDisk().segments, (std::vector<Segment>{{0, "seg-000.m4a", 2000, false}}));

  writer->openSegment(0);  // an index already listed is reset, not added twice
  EXPECT_EQ(manifestOnDisk().segments, (std::vector<Segment>{{0, "seg-000.m4a", 0, false}}));
}

TEST_F(SegmentWriterTest, FinishWithoutAudioReportsNothingRecorded) {
  auto writer = makeWriter(60);
  writer->openSegment(0);
  try {
    // The silence counts are saved although finish() throws, while finishedAt stays empty.
    writer->finish({7, 9}, 80000);
    FAIL() << "no error";
  } catch (const CaptureError& error) {
    EXPECT_EQ(error.kind(), CaptureError::Kind::nothingRecorded);
  }
  const auto manifest = manifestOnDisk();
  EXPECT_EQ(manifest.segments, (std::vector<Segment>{{0, "seg-000.m4a", 0, false}}));
  EXPECT_EQ(manifest.silenceFramesByChannel, (std::vector<std::int64_t>{7, 9}));
  EXPECT_FALSE(manifest.finishedAt.has_value());
  EXPECT_FALSE(fs::exists(dir() / "recording.m4a"));
}

// Sleep and wake must keep every frame written and the segment indices contiguous, so that the
// join takes all of the recording (an index gap would end the closed run there).
TEST_F(SegmentWriterTest, SleepAndWakeKeepEveryFrame) {
  enum class Op { write, sleep, wake, blockNextOpen, unblock };
  struct Step {
    Op op;
    std::int64_t frames = 0;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::int64_t expectedSegments;
  };
  // How the last case comes to 5: 60,000 frames fill segment 0 with 48,000 and leave 12,000 in
  // segment 1; after the wake 50,000 make segments 2 (48,000) and 3 (2,000); the last frame goes
  // into segment 4. A segment closed without frames does not use up its index, which is why a
  // sleep before the first audio still gives 1.
  const std::vector<Case> cases = {
      {"one sleep", {{Op::write, 30000}, {Op::sleep}, {Op::wake}, {Op::write, 20000}}, 2},
      {"a second sleep before any new audio reuses the empty index",
       {{Op::write, 30000}, {Op::sleep}, {Op::wake}, {Op::sleep}, {Op::wake}, {Op::write, 20000}}, 2},
      {"sleep before the first audio", {{Op::sleep}, {Op::wake}, {Op::write, 20000}}, 1},
      {"a failed open at wake is retried by the next write",
       {{Op::write, 30000}, {Op::sleep}, {Op::blockNextOpen}, {Op::wake}, {Op::unblock}, {Op::write, 20000}}, 2},
      {"sleep across a segment boundary",
       {{Op::write, 60000}, {Op::sleep}, {Op::wake}, {Op::write, 50000}, {Op::sleep}, {Op::wake}, {Op::write, 1}}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one folder, so the files and manifest of the case before must go first.
    // phase_ is not reset: the tones run on, which the checks of lengths and indices do not
    // notice.
    fs::remove_all(dir());
    fs::create_directories(dir());
    auto writer = makeWriter(1.0);
    writer->openSegment(0);
    std::int64_t written = 0;
    for (const auto& step : c.steps) {
      switch (step.op) {
        case Op::write:
          writeTones(*writer, step.frames);
          written += step.frames;
          break;
        case Op::sleep:
          writer->closeCurrentSegment(true);
          break;
        case Op::wake:
          (void)writer->startFreshSegment();
          break;
        case Op::blockNextOpen:  // a folder where the next segment file should go
          // The name comes from openSegmentIndex(), which after a sleep still names the segment
          // just closed. Op::unblock works the name out again and finds the same folder only if
          // the failed open left that index unchanged.
          fs::create_directory(dir() / kvz::path_component::segmentFileName(writer->openSegmentIndex() + 1));
          break;
        case Op::unblock:
          fs::remove(dir() / kvz::path_component::segmentFileName(writer->openSegmentIndex() + 1));
          break;
      }
    }
    const auto finished = writer->finish({0, 0}, 80000);
    EXPECT_EQ(finished.frames, written);
    EXPECT_EQ(static_cast<std::int64_t>(readAllChannels(finished.file)[0].size()), written);
    const auto manifest = manifestOnDisk();
    ASSERT_EQ(static_cast<std::int64_t>(manifest.segments.size()), c.expectedSegments);
    for (std::size_t i = 0; i < manifest.segments.size(); ++i) {
      EXPECT_EQ(manifest.segments[i].index, static_cast<std::int64_t>(i));
      EXPECT_TRUE(manifest.segments[i].finished);
    }
  }
}

TEST_F(SegmentWriterTest, AWakeWhoseOpenFailsReportsFalseAndAWriteThatCannotOpenLosesOnlyItsBlock) {
  auto writer = makeWriter(60);
  writer->openSegment(0);
  writeTones(*writer, 10000);
  writer->closeCurrentSegment(true);
  fs::create_directory(dir() / "seg-001.m4a");
  EXPECT_FALSE(writer->startFreshSegment());
  // Only the first block of 3840 frames is tried: its failure ends writeTones before the other
  // 1160, and phase_ stays at 10,000. Unlike startFreshSegment(), which reports false, write()
  // lets the error through.
  EXPECT_THROW(writeTones(*writer, 5000), welm::AudioFileError);
  fs::remove(dir() / "seg-001.m4a");
  writeTones(*writer, 7000);
  const auto finished = writer->finish({0, 0}, 80000);
  EXPECT_EQ(finished.frames, 17000);
  EXPECT_EQ(framesByIndex(manifestOnDisk()), (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 10000}, {1, 7000}}));
}

class SegmentJoinTest : public SegmentWriterTest {
 protected:
  // Each file's tones are made on their own and do not go on from phase_, so tests built on these
  // files check lengths, not continuity at the seams.
  fs::path segmentOf(const std::string& name, std::int64_t frames) {
    const auto path = dir() / name;
    writeChannels(path, {tone(440, 0.25, frames), tone(1000, 0.0625, frames)});
    return path;
  }
};

TEST_F(SegmentJoinTest, ASegmentThatEndsEarlyGivesWhatItHas) {
  const auto a = segmentOf("a.m4a", 100000), b = segmentOf("b.m4a", 40000), c = segmentOf("c.m4a", 50001);
  struct Case {
    const char* name;
    std::vector<SegmentWriter::JoinSegment> segments;
    std::int64_t expected;
  };
  // A segment gives the smaller of its count and its file's length: b holds 40,000 frames, so a
  // count of 77,777 yields 40,000 and the total is again 190,001.
  std::vector<Case> cases = {
      {"each segment cut to its count", {{a, 100000}, {b, 40000}, {c, 50001}}, 190001},
      {"a count below the file's length cuts there", {{a, 100000}, {b, 10000}, {c, 50001}}, 160001},
      {"a middle file shorter than its count", {{a, 100000}, {b, 77777}, {c, 50001}}, 190001},
  };
  if (toolAvailable("ffmpeg")) {
    // A middle file whose data stops before the length it states: the reader's end-of-file case.
    const auto whole = dir() / "whole.m4a", cut = dir() / "cut.m4a";
    ASSERT_TRUE(runTool("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                   "-af", "atrim=end_sample=77777,pan=stereo|c0=c0|c1=c0", "-c:a", "aac", "-b:a",
                                   "160k", "-movie_timescale", "48000", "-movflags", "faststart", "-f", "ipod",
                                   whole.string()}));
    fs::copy_file(whole, cut);
    // The faststart option put the index at the front, so the halved file still opens and states
    // its full length; only the audio data runs out.
    fs::resize_file(cut, fs::file_size(whole) / 2);
    cases.push_back({"a truncated middle file", {{a, 100000}, {cut, 77777}, {c, 50001}}, -1});
  }
  for (const auto& testCase : cases) {
    const auto output = dir() / "joined.m4a";
    const auto total = SegmentWriter::join(testCase.segments, output, 80000, kRate);
    const auto readBack = static_cast<std::int64_t>(readAllChannels(output)[0].size());
    EXPECT_EQ(total, readBack) << testCase.name;
    // A negative expected total stands for a range, as the test does not fix how much of the cut
    // file can be decoded: more than 10,000 and fewer than 77,777 of its frames must arrive.
    if (testCase.expected >= 0) {
      EXPECT_EQ(total, testCase.expected) << testCase.name;
    } else {
      EXPECT_GT(total, 150001 + 10000) << testCase.name;
      EXPECT_LT(total, 227778) << testCase.name;
    }
  }
}

TEST_F(SegmentJoinTest, AnExistingOutputIsReplacedNotAppendedTo) {
  const auto a = segmentOf("a.m4a", 30000);
  const auto output = dir() / "recording.m4a";
  SegmentWriter::join({{a, 30000}, {a, 30000}}, output, 80000, kRate);
  {
    std::ofstream junk(output, std::ios::app | std::ios::binary);
    junk << std::string(100000, 'x');
  }
  EXPECT_EQ(SegmentWriter::join({{a, 30000}}, output, 80000, kRate), 30000);
  EXPECT_EQ(AacFileReader(output).length(), 30000);
  EXPECT_EQ(readAllChannels(output)[0].size(), 30000u);
}

TEST_F(SegmentJoinTest, FailuresArePassedOn) {
  const auto a = segmentOf("a.m4a", 3000);
  const auto mono = dir() / "mono.m4a";
  writeChannels(mono, {tone(440, 0.25, 3000)});
  const auto output = dir() / "out.m4a";

  try {
    SegmentWriter::join({}, output, 80000, kRate);
    ADD_FAILURE() << "empty list";
  } catch (const CaptureError& error) {
    EXPECT_EQ(error.kind(), CaptureError::Kind::nothingRecorded);
  }
  try {
    SegmentWriter::join({{a, 3000}, {mono, 3000}}, output, 80000, kRate);
    ADD_FAILURE() << "mono segment";
  } catch (const CaptureError& error) {
    EXPECT_EQ(error.kind(), CaptureError::Kind::formatUnavailable);
    EXPECT_EQ(error.detail(), "read buffer for mono.m4a");
  }
  // Puts a good file at the output path first; without it the last check could not tell whether an
  // earlier recording is removed when a join fails.
  SegmentWriter::join({{a, 3000}}, output, 80000, kRate);
  EXPECT_THROW(SegmentWriter::join({{a, 3000}, {dir() / "missing.m4a", 3000}}, output, 80000, kRate),
               welm::AudioFileError);
  // No half-joined file is left, nor the earlier one it was to replace.
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace
