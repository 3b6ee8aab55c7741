// Live captions on a private sound server, wired as the recorder hub wires them: the capture
// engine's sample callbacks feed the caption controller's lanes while espeak-ng's English plays
// into the server's output sink (the far side) or its microphone sink (me).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "Capture/CaptureEngine.h"
#include "Capture/SoundServer/SoundServerSources.h"
#include "Captions/LiveCaptionController.h"
#include "Captions/PocketSphinxBackend.h"
#include "Captions/DecodingThread.h"
#include "PrivateSoundServer.h"
#include "ServiceGuard.h"
#include "TemporaryDataHome.h"

namespace welm {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using kvz::CaptionSpeaker;

constexpr const char* kSpeech = "Good morning everyone. Let us review the budget for the next quarter.";
// The microphone's talker says something else in another voice: the echo canceller takes out of
// the microphone whatever matches the output.
constexpr const char* kReply = "Thank you. I think we should hire two more engineers this year.";

template <class F>
bool spinUntil(F done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

void spinFor(std::chrono::milliseconds duration) {
  spinUntil([] { return false; }, duration);
}

struct Heard {
  std::map<CaptionSpeaker, int> lines;  // non-empty lines seen per speaker
  std::optional<Clock::duration> firstText;  // from the start of playing to the first text
  std::int64_t droppedBuffers = 0;
  CaptureEngine::Stats stats;
  std::size_t decodingAfterStop = 0;  // decoding threads still lent to a recognizer
};

class RealCaptions : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = test::PrivateSoundServer::start();
    WELM_REQUIRE_SERVICE(server_ != nullptr, "pulseaudio could not start a private server");
    ASSERT_TRUE(PocketSphinxBackend::shared()->available()) << "the English speech model is missing";
    speech_ = fs::path(dir_.path().toStdString()) / "speech.wav";
    WELM_REQUIRE_SERVICE(test::runAndRead({"espeak-ng", "-v", "en-us", "-w", speech_.string(), kSpeech}).has_value(),
                         "espeak-ng cannot write speech");
    reply_ = fs::path(dir_.path().toStdString()) / "reply.wav";
    ASSERT_TRUE(test::runAndRead({"espeak-ng", "-v", "en-us+f3", "-w", reply_.string(), kReply}).has_value());
  }

  // Records for `seconds` with captions on while the speech plays into `sinks` once lanes run.
  Heard record(const std::vector<std::string>& sinks, double seconds) {
    Heard heard;
    auto settings = std::make_unique<CaptionSettings>(UserDefaults(dir_.filePath("Welm.conf")));
    settings->setEnabled(true);
    settings->setLocaleIdentifier("en-US");
    LiveCaptionController captions(nullptr, PocketSphinxBackend::shared(), std::move(settings));
    std::optional<Clock::time_point> playing;
    QObject::connect(&captions, &LiveCaptionController::changed, [&] {
      for (const auto& line : captions.feed().lines()) {
        ++heard.lines[line.speaker];
        if (playing && !heard.firstText) heard.firstText = Clock::now() - *playing;
      }
    });

    CaptureEngine::Options options;
    options.sampleRate = 48000;
    options.voiceProcessing = true;
    CaptureEngine engine(options, soundServerSources({}, server_->address()));
    engine.onMicSamples = captions.micSamples();
    engine.onSystemSamples = captions.systemSamples();
    captions.recordingWillStart();
    engine.start(CaptureEngine::makeSessionID());
    captions.recordingStarted();
    EXPECT_TRUE(spinUntil([&] { return captions.lanes()->isFeeding(); }, std::chrono::seconds(30)));
    spinFor(std::chrono::milliseconds(500));

    std::vector<test::ChildProcess> players;
    playing = Clock::now();
    for (const auto& sink : sinks) {
      const bool reply = sink == "micsink" && sinks.size() > 1;
      // The reply follows the far side's sentence, as in a conversation: while both talk the echo
      // canceller may hold the microphone down.
      if (reply) spinFor(std::chrono::seconds(5));
      const auto& file = reply ? reply_ : speech_;
      if (auto player = server_->play(sink, file)) players.push_back(std::move(*player));
    }
    EXPECT_EQ(players.size(), sinks.size());
    spinFor(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    // Enough on a quiet machine. On a busy one a decoder at its lower priority falls behind and
    // drops its oldest audio, the sentence with it: the recording goes on, each sentence said
    // again once it ended, until every speaker played to has a line, within a bound.
    const auto speakerOf = [](const std::string& sink) {
      return sink == "micsink" ? CaptionSpeaker::me : CaptionSpeaker::farSide;
    };
    std::vector<std::optional<test::ChildProcess>> repeats(players.size());
    spinUntil(
        [&] {
          bool all = true;
          for (std::size_t i = 0; i < players.size() && i < sinks.size(); ++i) {
            if (heard.lines.count(speakerOf(sinks[i])) > 0) continue;
            all = false;
            test::ChildProcess& current = repeats[i] ? *repeats[i] : players[i];
            if (!current.wait(std::chrono::milliseconds(0))) continue;  // still saying it
            const auto& file = speakerOf(sinks[i]) == CaptionSpeaker::me && sinks.size() > 1 ? reply_ : speech_;
            if (auto again = server_->play(sinks[i], file)) repeats[i].emplace(std::move(*again));
          }
          return all;
        },
        std::chrono::seconds(90));

    heard.droppedBuffers = captions.droppedBuffers();
    heard.stats = engine.stats();
    captions.recordingStopped();
    EXPECT_FALSE(captions.isRunning());
    spinUntil([] { return DecodingThread::lentCount() == 0; }, std::chrono::seconds(10));
    heard.decodingAfterStop = DecodingThread::lentCount();
    engine.stop();
    return heard;
  }

  std::unique_ptr<test::PrivateSoundServer> server_;
  test::TemporaryDataHome home_;
  QTemporaryDir dir_;
  fs::path speech_;
  fs::path reply_;
};

TEST_F(RealCaptions, SpeechInOneSinkCaptionsOnlyItsSpeaker) {
  const struct {
    const char* sink;
    CaptionSpeaker speaker;
  } cases[] = {{"spk", CaptionSpeaker::farSide}, {"micsink", CaptionSpeaker::me}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sink);
    const auto heard = record({c.sink}, 8);
    const auto other = c.speaker == CaptionSpeaker::me ? CaptionSpeaker::farSide : CaptionSpeaker::me;
    EXPECT_GT(heard.lines.count(c.speaker), 0u);
    EXPECT_EQ(heard.lines.count(other), 0u);
    EXPECT_EQ(heard.decodingAfterStop, 0u);
    if (heard.firstText) {
      std::printf("%s: first caption text %lld ms after the speech started\n", c.sink,
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(*heard.firstText).count()));
    }
  }
}

TEST_F(RealCaptions, SilenceGivesNoLines) {
  const auto heard = record({}, 4);
  EXPECT_TRUE(heard.lines.empty());
  EXPECT_EQ(heard.decodingAfterStop, 0u);
}

TEST_F(RealCaptions, BothLanesAreFedAndTheRecordingDropsNothing) {
  const auto heard = record({"spk", "micsink"}, 9);
  EXPECT_GT(heard.lines.count(CaptionSpeaker::me), 0u);
  EXPECT_GT(heard.lines.count(CaptionSpeaker::farSide), 0u);
  // A decoder that falls behind drops its own oldest buffers (on a loaded machine it may, at its
  // lower priority); the recording itself never loses a frame.
  std::printf("caption buffers dropped by the decoders: %lld\n", static_cast<long long>(heard.droppedBuffers));
  EXPECT_EQ(heard.stats.micDroppedFrames, 0);
  EXPECT_EQ(heard.stats.systemDroppedFrames, 0);
  EXPECT_EQ(heard.decodingAfterStop, 0u);
}

}  // namespace
}  // namespace welm
