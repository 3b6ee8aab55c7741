/*
 * Exercises the speech backend at two levels. The first tests call it directly, checking locale
 * matching, the decoder pool, loads running in parallel and loads given up midway. The later ones
 * go through recognize(), which starts a caption engine on the backend, makes a lane for each
 * sink, feeds one speaker's lane in timed blocks, shuts the engine down and returns the collected
 * text. Decoders pass between recognizers and the pool, so the order in which recognizers, threads
 * and backends end matters throughout.
 */
#include "Captions/PocketSphinxBackend.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <cstring>
#include <fstream>

#include "AudioSignals.h"
#include "AwaitTask.h"
#include "Captions/CaptionError.h"
#include "Captions/CaptionLaneTable.h"
#include "Captions/CaptionSpeechEngine.h"
#include "PrivateSoundServer.h"

namespace welm {
namespace {

using kvz::CaptionSpeaker;

TEST(PocketSphinxBackend, LocalesAndDownloads) {
  PocketSphinxBackend backend;
  ASSERT_TRUE(backend.available()) << "the English speech model is missing";
  EXPECT_EQ(backend.supportedLocaleIDs(), std::vector<std::string>{"en-US"});
  EXPECT_EQ(backend.installedLocaleIDs(), std::vector<std::string>{"en-US"});
  // Matching ignores case, takes an underscore for the hyphen and accepts the bare language, but a
  // different region such as en-GB is no equivalent.
  for (const char* id : {"en-US", "en_us", "EN", "En-Us"}) {
    EXPECT_EQ(backend.supportedEquivalent(id), std::optional<std::string>("en-US")) << id;
  }
  for (const char* id : {"ko-KR", "en-GB", "", "english"}) EXPECT_FALSE(backend.supportedEquivalent(id)) << id;
  std::vector<double> progress;
  backend.installAssets("en-US", [&](double f) { progress.push_back(f); });
  // The model is already installed, so progress is reported exactly once, as complete.
  EXPECT_EQ(progress, std::vector<double>{1.0});
  try {
    backend.installAssets("ko-KR", [](double) {});
    ADD_FAILURE() << "no error";
  } catch (const CaptionError& error) {
    EXPECT_STREQ(error.what(), "언어 모델을 받지 못했어요");
  }
  EXPECT_FALSE(PocketSphinxBackend("/nonexistent").available());
}

// Decoders come back to the pool when their recognizers end; a backend that goes takes its pool
// with it (the asan run's leak check finds the decoders otherwise).
TEST(PocketSphinxBackend, ABackendThatGoesFreesTheDecodersGivenBack) {
  auto backend = std::make_shared<PocketSphinxBackend>();
  ASSERT_TRUE(backend->available()) << "the English speech model is missing";
  for (int round = 0; round < 2; ++round) {
    // The second round takes the pooled decoder again.
    auto first = backend->makeRecognizer("en-US", {[](std::string) {}, [](std::string) {}, [](std::string) {}});
    // Both recognizers are alive together, so one decoder cannot serve them both; they end with
    // each pass of the loop, before the next pass asks again.
    auto second = backend->makeRecognizer("en-US", {[](std::string) {}, [](std::string) {}, [](std::string) {}});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
  }
  backend.reset();
}

// The two speakers' lanes start their decoders on two worker threads at once (the thread
// sanitizer run checks that they share nothing unguarded), and the library writes nothing to
// the terminal.
TEST(PocketSphinxBackend, TwoDecodersStartAtOnceOnTwoThreadsQuietly) {
  auto backend = std::make_shared<PocketSphinxBackend>();
  ASSERT_TRUE(backend->available()) << "the English speech model is missing";
  testing::internal::CaptureStderr();
  std::unique_ptr<SpeechRecognizer> made[2];
  {
    // Each thread writes only its own slot of made, and the jthread destructors join at the end of
    // this block, so the pointers and the captured output are read only after both loads are over.
    std::jthread first([&] { made[0] = backend->makeRecognizer("en-US", {[](std::string) {}, [](std::string) {}, [](std::string) {}}); });
    std::jthread second([&] { made[1] = backend->makeRecognizer("en-US", {[](std::string) {}, [](std::string) {}, [](std::string) {}}); });
  }
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(made[0], nullptr);
  EXPECT_NE(made[1], nullptr);
  EXPECT_EQ(printed, "");
}

// A quit while a caption start waits for its model: the wait ends at once with an error, and the
// load, which cannot be interrupted, ends in the pool, where the backend frees it.
TEST(PocketSphinxBackend, AbandoningLoadsEndsTheWaitBeforeTheModelIsLoaded) {
  auto backend = std::make_shared<PocketSphinxBackend>();
  ASSERT_TRUE(backend->available()) << "the English speech model is missing";
  std::string error;
  std::jthread caller([&] {
    try {
      backend->makeRecognizer("en-US", {[](std::string) {}, [](std::string) {}, [](std::string) {}});
    } catch (const CaptionError& e) {
      error = e.what();
    }
  });
  // Gives the caller time to enter its wait. The checks below count on the load taking longer than
  // this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  backend->abandonLoads();
  // The join must come before error is read, since the other thread writes it without a lock.
  caller.join();
  EXPECT_NE(error, "") << "the caller waited for the whole load";
  // A null result means that the pool is empty, so the wait ended while the load was still
  // running.
  EXPECT_EQ(backend->takeDecoder(), nullptr) << "the model was loaded before the wait ended";
  ps_decoder_s* loaded = nullptr;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (loaded == nullptr && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    loaded = backend->takeDecoder();
  }
  ASSERT_NE(loaded, nullptr) << "the abandoned load never reached the pool";
  // takeDecoder took the decoder out of the pool; without handing it back, the backend would not
  // free it.
  backend->giveBack(loaded);
}

// Both arrays are indexed by the speaker's enum value, 0 or 1.
struct Heard {
  std::vector<std::string> finals[2];
  std::vector<std::string> volatiles[2];
  std::optional<std::chrono::steady_clock::time_point> firstVolatile;
};

// Feeds `samples` at `rate` to one speaker's lane as 10 ms blocks in real time, as the capture
// callbacks would, then shuts the engine down.
Heard recognize(CaptionSpeaker speaker, const std::vector<float>& samples, double rate,
                std::chrono::steady_clock::time_point* started = nullptr) {
  Heard heard;
  auto engine = std::make_shared<CaptionSpeechEngine>(PocketSphinxBackend::shared());
  // The handlers hold references to the local heard, so the engine has to be shut down before this
  // function returns. Any message to the third handler fails the test.
  CaptionSpeechEngine::Handlers handlers{
      [&](CaptionSpeaker s, std::string t) {
        if (!heard.firstVolatile) heard.firstVolatile = std::chrono::steady_clock::now();
        heard.volatiles[static_cast<int>(s)].push_back(t);
      },
      [&](CaptionSpeaker s, std::string t) { heard.finals[static_cast<int>(s)].push_back(t); },
      [](std::string m) { ADD_FAILURE() << m; }};
  const auto begun = test::await(CaptionSpeechEngine::start(engine, "en-US", handlers));
  CaptionLaneTable table;
  CaptionLaneTable::Lanes lanes;
  // Every sink gets a lane although only one speaker is fed, so text appearing for the other
  // speaker would show up in the result.
  for (const auto& [s, sink] : begun.sinks) lanes[s] = CaptionLane::make(begun.format, rate, sink);
  table.replace(lanes);
  if (started != nullptr) *started = std::chrono::steady_clock::now();
  // The division is cut to whole samples: 48000 gives 480, while 22050 gives 220 rather than
  // 220.5. A last partial block is not fed.
  const auto block = static_cast<std::size_t>(rate / 100);
  auto due = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at + block <= samples.size(); at += block) {
    table.feed(speaker, samples.data() + at, static_cast<std::int64_t>(block));
    // The due time advances from the previous due time, not from now, so a late pass shortens the
    // next sleep and delays do not add up.
    due += std::chrono::milliseconds(10);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_until(due);
  }
  // Takes the lanes out of the table before the engine behind their sinks shuts down.
  table.replace({});
  test::await(CaptionSpeechEngine::shutdown(engine));
  // Several passes, because handling one event can post another.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(engine->dropped(), 0);
  return heard;
}

// The samples of espeak-ng's WAV output: 16-bit mono PCM in a "data" chunk.
std::vector<float> readSpeechWav(const std::string& path) {
  // A file that cannot be opened gives no bytes and so no samples, which the caller's size check
  // catches. The sample rate is not read from the file either; the caller has to know it.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples;
  // Chunks start after the 12-byte RIFF header; each has a 4-byte name, a 4-byte size and then its
  // content.
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      // The declared size may reach past the end of the file, so the end is capped at the bytes
      // actually read.
      const std::size_t end = std::min(bytes.size(), at + 8 + size);
      for (std::size_t i = at + 8; i + 1 < end; i += 2) {
        std::int16_t value = 0;
        std::memcpy(&value, bytes.data() + i, 2);
        // Scales to the range from -1 up to just under 1: 16384 becomes 0.5 and -32768 becomes -1.
        samples.push_back(static_cast<float>(value) / 32768.0f);
      }
      break;
    }
    at += 8 + size;
  }
  return samples;
}

// Lists can hold empty strings, so a non-empty list alone does not prove that words were heard.
bool anyText(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (!line.empty()) return true;
  }
  return false;
}

TEST(PocketSphinxBackend, EnglishSpeechGivesLinesForItsSpeakerOnly) {
  QTemporaryDir dir;
  const auto wav = dir.filePath("speech.wav").toStdString();
  ASSERT_TRUE(test::runAndRead({"espeak-ng", "-v", "en-us", "-w", wav,
                                "Good morning everyone. Let us review the budget for the next quarter."}));
  auto samples = readSpeechWav(wav);
  // At 22050 samples a second this asks for more than one second of speech.
  ASSERT_GT(samples.size(), 22050u);
  samples.resize(samples.size() + 22050, 0.0f);  // a second of silence closes the utterance
  for (const auto speaker : {CaptionSpeaker::farSide, CaptionSpeaker::me}) {
    SCOPED_TRACE(std::string(kvz::label(speaker)));
    std::chrono::steady_clock::time_point started;
    const auto heard = recognize(speaker, samples, 22050, &started);
    const int mine = static_cast<int>(speaker), other = 1 - mine;
    EXPECT_TRUE(anyText(heard.finals[mine]));
    EXPECT_TRUE(heard.finals[other].empty());
    EXPECT_TRUE(heard.volatiles[other].empty());
    // Volatile text is optional here: its delay is printed for information and never fails the
    // test.
    if (heard.firstVolatile) {
      std::printf("first volatile text after %lld ms\n",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(*heard.firstVolatile - started).count()));
    }
  }
}

TEST(PocketSphinxBackend, SilenceGivesNoLines) {
  // Three seconds at 48000 samples a second, fed as 300 blocks of 480.
  const std::vector<float> silence(48000 * 3, 0.0f);
  const auto heard = recognize(CaptionSpeaker::me, silence, 48000);
  for (int i = 0; i < 2; ++i) {
    // An empty final line is tolerated for silence, but no volatile text at all is.
    EXPECT_FALSE(anyText(heard.finals[i]));
    EXPECT_TRUE(heard.volatiles[i].empty());
  }
}

}  // namespace
}  // namespace welm
