/*
 * Checks how blocks of 48000 Hz float samples pass through a table of caption lanes, one per
 * speaker, each converting to its target format and calling a sink. The first tests cover dropped
 * input, formats and conversion across blocks. The last two swap the table's lanes while other
 * threads feed it, which is where the rules on locking and order matter.
 */
#include "Captions/CaptionLaneTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "AudioSignals.h"
#include "Gate.h"

namespace welm {
namespace {

using kvz::CaptionSpeaker;
// One third of the input rate used here, so 480 samples in make about 160 out.
const PcmFormat kSpeech{16000, 1, AV_SAMPLE_FMT_S16};

// Only for mono 16-bit buffers, where one frame is one sample of two bytes.
std::vector<std::int16_t> samplesOf(const CaptionAudioBuffer& buffer) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(buffer.frames));
  std::memcpy(out.data(), buffer.bytes.data(), out.size() * sizeof(std::int16_t));
  return out;
}

TEST(CaptionLane, EdgeCases) {
  const auto block = test::tone(440, 0.5, 480);
  struct Case {
    const char* name;
    std::int64_t count;
    bool laneInstalled;
    int expectCalls;
  };
  const Case cases[] = {
      {"count zero", 0, true, 0},
      {"negative count", -5, true, 0},
      {"no lane for the speaker", 480, false, 0},
      {"one block", 480, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    CaptionLaneTable table;
    if (c.laneInstalled) {
      // The sink runs inside feed, on the feeding thread, so a plain int is enough for counting
      // here.
      table.replace({{CaptionSpeaker::me, CaptionLane::make(kSpeech, 48000, [&](CaptionAudioBuffer) { ++calls; })}});
    }
    table.feed(CaptionSpeaker::me, block.data(), c.count);
    table.feed(CaptionSpeaker::farSide, block.data(), 480);  // never a lane
    EXPECT_EQ(calls, c.expectCalls);
  }
}

TEST(CaptionLane, SameFormatHandsTheInputOnWithoutConverter) {
  std::vector<CaptionAudioBuffer> got;
  auto lane = CaptionLane::make(PcmFormat::monoFloat(48000), 48000, [&](CaptionAudioBuffer b) { got.push_back(b); });
  ASSERT_TRUE(lane);
  EXPECT_FALSE(lane->hasConverter());
  const auto block = test::tone(440, 0.5, 480);
  lane->append(block.data(), 480);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].frames, 480);
  // Compared as bytes: without a converter the samples must arrive unchanged, not merely close.
  EXPECT_EQ(std::memcmp(got[0].bytes.data(), block.data(), 480 * sizeof(float)), 0);
}

TEST(CaptionLane, OutputRoomAndUnusableFormats) {
  auto lane = CaptionLane::make(kSpeech, 48000, [](CaptionAudioBuffer) {});
  ASSERT_TRUE(lane);
  EXPECT_TRUE(lane->hasConverter());
  // 480 * 16000 / 48000 = 160 samples, plus 1024 to spare.
  EXPECT_EQ(lane->outputCapacity(480), 160 + 1024);
  // No lane is made for an input rate of 0, nor for a stereo target.
  EXPECT_FALSE(CaptionLane::make(kSpeech, 0, [](CaptionAudioBuffer) {}));
  EXPECT_FALSE(CaptionLane::make(PcmFormat{16000, 2, AV_SAMPLE_FMT_S16}, 48000, [](CaptionAudioBuffer) {}));
}

// The lane keeps its converter across blocks, so small blocks give the same stream as one block.
TEST(CaptionLane, BlocksConvertLikeTheWholeSignal) {
  const auto sine = test::tone(1000, 0.5, 48000);
  std::vector<std::int16_t> blockwise, whole;
  auto inBlocks = CaptionLane::make(kSpeech, 48000, [&](CaptionAudioBuffer b) {
    const auto s = samplesOf(b);
    blockwise.insert(blockwise.end(), s.begin(), s.end());
  });
  // The 48000 samples divide into exactly 100 blocks, so the last one does not read past the end.
  for (std::size_t at = 0; at < sine.size(); at += 480) inBlocks->append(sine.data() + at, 480);
  auto atOnce = CaptionLane::make(kSpeech, 48000, [&](CaptionAudioBuffer b) { whole = samplesOf(b); });
  atOnce->append(sine.data(), static_cast<std::int64_t>(sine.size()));
  ASSERT_GT(whole.size(), 15000u);
  const std::size_t common = std::min(whole.size(), blockwise.size());
  // A full second would be 16000 samples. The two streams may differ in length at the end, but the
  // blockwise one may lack at most 200.
  ASSERT_GE(common + 200, whole.size());
  // One step of a 16-bit sample is allowed for rounding.
  for (std::size_t i = 0; i < common; ++i) ASSERT_NEAR(blockwise[i], whole[i], 1) << i;
}

TEST(CaptionLane, ReplaceLetsABlockInConversionFinishAndDropsTheNext) {
  test::Gate inSink;
  std::atomic<int> calls{0};
  CaptionLaneTable table;
  table.replace({{CaptionSpeaker::me, CaptionLane::make(kSpeech, 48000, [&](CaptionAudioBuffer) {
                    // Only the first call stops at the gate; a later one would just be counted and
                    // could not hang the test.
                    if (calls++ == 0) inSink.pass();
                  })}});
  const auto block = test::tone(440, 0.5, 480);
  std::thread audio([&] { table.feed(CaptionSpeaker::me, block.data(), 480); });
  // From here on the feeding thread is known to be inside the sink, so the replacement really
  // meets a conversion under way.
  ASSERT_TRUE(inSink.waitUntilReached());
  std::thread stopper([&] { table.replace({}); });  // waits for the lane's lock
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Has to come before the joins: the feeding thread waits for this gate, and the replacing thread
  // waits for the feeding thread.
  inSink.open();
  audio.join();
  stopper.join();
  table.feed(CaptionSpeaker::me, block.data(), 480);
  EXPECT_EQ(calls.load(), 1);
}

TEST(CaptionLane, TwoFeedingThreadsAgainstReplace) {
  // Atomic because the sinks of both speakers add to it from two threads.
  std::atomic<std::int64_t> frames{0};
  CaptionLaneTable table;
  const auto lanes = [&] {
    CaptionLaneTable::Lanes made;
    for (const auto speaker : {CaptionSpeaker::me, CaptionSpeaker::farSide}) {
      made[speaker] = CaptionLane::make(kSpeech, 48000, [&](CaptionAudioBuffer b) { frames += b.frames; });
    }
    return made;
  };
  std::atomic<bool> done{false};
  const auto block = test::tone(440, 0.5, 480);
  auto feeder = [&](CaptionSpeaker speaker) {
    while (!done) table.feed(speaker, block.data(), 480);
  };
  std::thread me(feeder, CaptionSpeaker::me), far(feeder, CaptionSpeaker::farSide);
  for (int i = 0; i < 200; ++i) table.replace(i % 2 == 0 ? lanes() : CaptionLaneTable::Lanes{});
  // The loop ends on an odd index, which leaves the table empty, so lanes are installed once more.
  table.replace(lanes());
  // The feeders may not have met a lane during the swaps. This gives them about two seconds to
  // deliver a frame before they are told to stop.
  for (int tries = 0; tries < 2000 && frames == 0; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  done = true;
  me.join();
  far.join();
  table.replace({});
  EXPECT_GT(frames.load(), 0);
}

}  // namespace
}  // namespace welm
