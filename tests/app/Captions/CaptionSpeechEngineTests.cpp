/*
 * Runs CaptionSpeechEngine against a scripted backend whose recognizers answer with prepared
 * results, so timing and failures are under the test's control. start() gives one sink per
 * speaker; a buffer put into a sink is decoded, and its results come back through the handlers
 * into Events. The handlers' work arrives through the main event loop, so a test that reads Events
 * shuts the engine down, turns the loop with drainEvents() and then compares.
 */
#include "Captions/CaptionSpeechEngine.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AwaitTask.h"
#include "Captions/CaptionError.h"
#include "ScriptedSpeechBackend.h"

namespace welm {
namespace {

using kvz::CaptionSpeaker;
using Result = test::ScriptedSpeechBackend::Result;

// The handlers keep a reference to this, so each test declares it before the engine and it
// outlives the engine.
struct Events {
  std::vector<std::string> lines;  // "me v text", "farSide f text"
  std::vector<std::string> errors;
};

CaptionSpeechEngine::Handlers recordInto(Events& events) {
  const auto name = [](CaptionSpeaker s) { return s == CaptionSpeaker::me ? std::string("me") : "farSide"; };
  return {[&events, name](CaptionSpeaker s, std::string t) { events.lines.push_back(name(s) + " v " + t); },
          [&events, name](CaptionSpeaker s, std::string t) { events.lines.push_back(name(s) + " f " + t); },
          [&events](std::string m) { events.errors.push_back(m); }};
}

// The number sits in the two sample bytes, low byte first, so a decoded buffer can be told from
// its neighbours: 199 becomes 199, 0 and 300 becomes 44, 1.
CaptionAudioBuffer bufferNumber(int n) {
  CaptionAudioBuffer buffer{PcmFormat{16000, 1, AV_SAMPLE_FMT_S16}, 1, {}};
  buffer.bytes = {static_cast<std::uint8_t>(n & 0xff), static_cast<std::uint8_t>(n >> 8)};
  return buffer;
}

// Shutdown drops what still waits, so tests that expect results wait until the buffers are taken.
void waitForDecoded(const test::ScriptedSpeechBackend& backend, std::size_t index, std::size_t count) {
  // Gives up after 2000 rounds of 5 ms, about ten seconds.
  for (int tries = 0; tries < 2000 && backend.decoded(index).size() < count; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A failed ASSERT leaves this helper but not the calling test, which goes on to its own checks.
  ASSERT_GE(backend.decoded(index).size(), count);
}

// Several rounds, so that work posted while one round runs is delivered too.
void drainEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(CaptionSpeechEngine, BuildsMeThenFarSideAndBringsResultsToTheMainThread) {
  auto backend = std::make_shared<test::ScriptedSpeechBackend>();
  // The first script belongs to "me", the second to the far side. "hel" is a volatile result,
  // "hello" a final one, and "bye" comes out when the recognizer ends. "far" must not show up,
  // because the far side gets no buffer.
  backend->scripts = {{{{false, "hel"}, {true, "hello"}}, {}, std::string("bye"), false},
                      {{{true, "far"}}, {}, {}, false}};
  Events events;
  auto engine = std::make_shared<CaptionSpeechEngine>(backend);
  const auto started = test::await(CaptionSpeechEngine::start(engine, "en-US", recordInto(events)));
  EXPECT_EQ(started.format, (PcmFormat{16000, 1, AV_SAMPLE_FMT_S16}));
  ASSERT_EQ(started.sinks.size(), 2u);
  started.sinks.at(CaptionSpeaker::me)(bufferNumber(1));
  waitForDecoded(*backend, 0, 1);
  test::await(CaptionSpeechEngine::shutdown(engine));
  drainEvents();
  EXPECT_EQ(events.lines, (std::vector<std::string>{"me v hel", "me f hello", "me f bye"}));
  EXPECT_TRUE(events.errors.empty());
  EXPECT_EQ(engine->recognizerCount(), 0u);
}

TEST(CaptionSpeechEngine, UnsupportedLocaleMakesNoRecognizer) {
  auto backend = std::make_shared<test::ScriptedSpeechBackend>();
  Events events;
  auto engine = std::make_shared<CaptionSpeechEngine>(backend);
  const auto error = test::awaitError<CaptionError>(CaptionSpeechEngine::start(engine, "ko-KR", recordInto(events)));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), CaptionError::Kind::localeUnsupported);
  EXPECT_STREQ(error->what(), "한국어는 이 컴퓨터에서 자막을 만들 수 없어요");
  // The language is checked before the backend is asked for a recognizer.
  EXPECT_EQ(backend->made(), 0);
}

TEST(CaptionSpeechEngine, FarSideFailingKeepsMeUntilShutdown) {
  auto backend = std::make_shared<test::ScriptedSpeechBackend>();
  // The last flag makes the second recognizer fail to start, after the one for "me" already
  // exists.
  backend->scripts = {{}, {{}, {}, {}, true}};
  Events events;
  auto engine = std::make_shared<CaptionSpeechEngine>(backend);
  const auto error = test::awaitError<CaptionError>(CaptionSpeechEngine::start(engine, "en-US", recordInto(events)));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), CaptionError::Kind::engineFailed);
  EXPECT_STREQ(error->what(), "자막을 만들지 못했어요");
  // A failed start leaves the first recognizer in place, so the caller still has to call
  // shutdown().
  EXPECT_EQ(engine->recognizerCount(), 1u);
  test::await(CaptionSpeechEngine::shutdown(engine));
  EXPECT_EQ(engine->recognizerCount(), 0u);
  drainEvents();
  EXPECT_TRUE(events.errors.empty());
}

TEST(CaptionSpeechEngine, OneErrorPerFailureAndNoneFromShutdown) {
  auto backend = std::make_shared<test::ScriptedSpeechBackend>();
  // The recognizer for "me" breaks on its first buffer. Its closing text "never" must then be
  // dropped, and the two later buffers must not add a second error.
  backend->scripts = {{{}, std::string("decoder broke"), std::string("never"), false}, {}};
  Events events;
  auto engine = std::make_shared<CaptionSpeechEngine>(backend);
  const auto started = test::await(CaptionSpeechEngine::start(engine, "en-US", recordInto(events)));
  for (int i = 0; i < 3; ++i) started.sinks.at(CaptionSpeaker::me)(bufferNumber(i));
  waitForDecoded(*backend, 0, 1);
  // Leaves time for a surplus error to be posted before the shutdown.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  test::await(CaptionSpeechEngine::shutdown(engine));
  drainEvents();
  EXPECT_EQ(events.errors, std::vector<std::string>{"decoder broke"});
  EXPECT_TRUE(events.lines.empty());
}

TEST(CaptionSpeechEngine, InstallReportsProgressOrFails) {
  auto backend = std::make_shared<test::ScriptedSpeechBackend>();
  std::vector<double> reported;
  std::mutex lock;
  test::await(CaptionSpeechEngine::installAssets(backend, "en-US", [&](double f) {
    std::lock_guard guard(lock);
    reported.push_back(f);
  }));
  EXPECT_EQ(reported, std::vector<double>{1.0});
  const auto error = test::awaitError<CaptionError>(CaptionSpeechEngine::installAssets(backend, "ko-KR", [](double) {}));
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->what(), "언어 모델을 받지 못했어요");
}

TEST(CaptionSpeechEngine, AHeldRecognizerKeepsTheNewest64) {
  auto backend = std::make_shared<test::ScriptedSpeechBackend>();
  test::Gate hold;
  backend->hold = &hold;
  Events events;
  auto engine = std::make_shared<CaptionSpeechEngine>(backend);
  const auto started = test::await(CaptionSpeechEngine::start(engine, "en-US", recordInto(events)));
  // The recognizer must be stuck before the sink is filled; otherwise it could take some buffers
  // early and the dropped count would vary.
  ASSERT_TRUE(hold.waitUntilReached());
  for (int i = 0; i < 200; ++i) started.sinks.at(CaptionSpeaker::me)(bufferNumber(i));
  // 200 buffers into a queue of 64 push out the oldest 136, numbers 0 to 135.
  EXPECT_EQ(engine->dropped(), 136);
  hold.open();
  waitForDecoded(*backend, 0, 64);
  test::await(CaptionSpeechEngine::shutdown(engine));
  const auto decoded = backend->decoded(0);
  ASSERT_EQ(decoded.size(), 64u);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    // Puts the number together again: the first decoded buffer is 136 and the last is 136 + 63 =
    // 199, in order.
    EXPECT_EQ(decoded[i].bytes[0] | (decoded[i].bytes[1] << 8), static_cast<int>(136 + i));
  }
}

}  // namespace
}  // namespace welm
