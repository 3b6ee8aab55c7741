// The caption test as a user runs it, on a private sound server: the `welm` program records while
// the speech synthesizer speaks into the server's output.
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "CLI/CaptionTestCLI.h"
#include "PrivateSoundServer.h"
#include "ScopedEnv.h"
#include "ServiceGuard.h"
#include "StandinServer.h"
#include "TemporaryDataHome.h"
#include "WelmProcess.h"

namespace {

namespace fs = std::filesystem;

// The condition is checked before the time, so one that already holds returns at once, and one
// that comes true during the last sleep still counts.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  // A steady clock, so that a change of the system time neither shortens nor stretches the wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// How long a run may take to show what a test waits for: far above a quiet machine's few seconds,
// for a busy one and the sanitizers.
constexpr std::chrono::seconds kEventBound{150};

// A recording long enough for any machine, which the tests end once they saw what they wait for.
const std::string kLongRun = std::to_string(kEventBound.count() + 60);

// The sentence spoken into a WAV file `times` over: the recognizer's model loads after the
// recording starts (seconds on a busy machine), so a sentence said once may be over before anyone
// listens; repeated, a later one is heard.
bool writeRepeatedSpeech(const fs::path& file, const std::string& sentence, int times) {
  const fs::path once = file.parent_path() / "once.wav";
  // The && keeps sox from running when the synthesizer failed. sox counts the extra plays, so 30
  // times is passed as "repeat 29", and times must be at least 1.
  return welm::test::runAndRead({"espeak-ng", "-v", "en-us", "-w", once.string(), sentence}).has_value() &&
         welm::test::runAndRead({"sox", once.string(), file.string(), "repeat", std::to_string(times - 1)}).has_value();
}

// The status stays -1 when the program could not be started or did not exit in time; a normal exit
// code is never negative.
struct EndedRun {
  int status = -1;
  std::string out;
  std::string err;
  bool sawEvent = false;
};

// Runs welm in `folder` until `event` shows in its standard error (or kEventBound), then ends it
// as a user does with SIGTERM and collects the report.
EndedRun runUntil(const std::vector<std::string>& arguments, const fs::path& folder, const std::string& event) {
  EndedRun run;
  const fs::path log = folder / "stderr";
  auto child = welm::test::startWelm(arguments, folder, log);
  if (!child) {
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so the failure is recorded and the empty run handed back.
    ADD_FAILURE() << "cannot start welm";
    return run;
  }
  // Kept instead of asserted: even when the event never shows, the program still has to be ended
  // and its output collected for the failure message.
  run.sawEvent = welm::test::waitForText(log, event, kEventBound);
  child->kill(SIGTERM);
  while (const auto line = child->readLine(std::chrono::seconds(60))) run.out += *line + "\n";
  // Waited for only after its output has been read, since a child with a full pipe would block and
  // never exit.
  run.status = child->wait(std::chrono::seconds(30)).value_or(-1);
  // Read after the wait, so that it includes what the program wrote while ending.
  run.err = welm::test::readText(log);
  return run;
}

class RealCaptionTestMode : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = welm::test::PrivateSoundServer::start();
    WELM_REQUIRE_SERVICE(server_ != nullptr, "pulseaudio could not start a private server");
    // Set before any program is started, because a child takes its environment at the start.
    // PulseAudio clients, paplay among them, then connect to the private server.
    env_.emplace("PULSE_SERVER", QByteArray::fromStdString(server_->address()));
    // The user's own settings, which the test must leave as they are.
    env_->set("XDG_CONFIG_HOME", config_.path().toUtf8());
    fs::create_directories(userSettings().parent_path());
    // Captions are off and the locale is ja-JP here, while the tests expect captions, and en-US
    // when no locale is given. A run that took its values from this file would therefore fail.
    std::ofstream(userSettings(), std::ios::binary)
        << "[General]\nkvz.mac.captions.enabled=false\nkvz.mac.captions.locale=ja-JP\nwindowFrame.welm.captions=@Point(40 50)\n";
    // The raw text is kept, so later comparisons also notice a reordered or reformatted file.
    settingsBefore_ = welm::test::readText(userSettings());
  }

  fs::path userSettings() const { return fs::path(config_.path().toStdString()) / "Welm" / "Welm.conf"; }

  std::unique_ptr<welm::test::PrivateSoundServer> server_;
  QTemporaryDir config_;
  // Optional because the server's address is known only in SetUp. Declared after server_ and
  // config_, so it is destroyed before the things its variables point to.
  std::optional<welm::test::ScopedEnv> env_;
  welm::test::TemporaryDataHome home_;
  QTemporaryDir cwd_;
  std::string settingsBefore_;
};

TEST_F(RealCaptionTestMode, ALanguageWithoutCaptionsHereIsAUsageError) {
  // A region other than the offered one is refused, not mapped to it: en-GB does not become en-US.
  // The word after --locale is taken as its value even if it looks like a flag, as "--say" does.
  for (const char* locale : {"", "xx-YY", "ko-KR", "en-GB", "--say"}) {
    SCOPED_TRACE(locale);
    const auto run = welm::test::runWelm({"--caption-test", "3", "--locale", locale}, cwd_.path().toStdString());
    // Status 2 is kept for usage errors, apart from the 0 or 1 of a run that recorded.
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    // The message and the usage line go to standard error, leaving standard output empty for
    // whoever reads the report.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(std::string("no captions in \"") + locale + "\" here; languages: en-US\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(std::string("caption-test: ") + welm::CaptionTestCLI::usage + "\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("recording "), std::string::npos) << "nothing recorded";
  }
  EXPECT_EQ(welm::test::readText(userSettings()), settingsBefore_);
}

TEST_F(RealCaptionTestMode, EnglishSpeechOnTheOutputGivesFarSideLinesWithoutALanguageGiven) {
  const fs::path folder = cwd_.path().toStdString();
  const std::string sentence =
      "Good morning everyone. Let us review the budget for the next quarter. The numbers look fine.";
  ASSERT_TRUE(writeRepeatedSpeech(folder / "speech.wav", sentence, 30));
  // The run is given far more time than needed (150 + 60 = 210 s) and is ended as soon as the
  // first caption line is logged.
  const auto run = runUntil({"--caption-test", kLongRun, "--say", sentence, "--play", (folder / "speech.wav").string(),
                             "--json-out", "r.json"},
                            folder, "first caption line after ");
  EXPECT_TRUE(run.sawEvent) << run.err;
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("locale en-US, installed en-US, supported 1\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("downloading"), std::string::npos) << run.err;
  EXPECT_EQ(welm::test::readText(userSettings()), settingsBefore_) << "the user's settings are untouched";
  EXPECT_NE(run.out.find("CAPTION LINES (latency = seconds from recording start to the line's FIRST appearance)"),
            std::string::npos);
  // The relative r.json was resolved against the program's working folder, which is this one.
  const auto report = kvz::Json::parse(welm::test::readText(folder / "r.json"));
  // The complete list of keys, so an added key fails here just as a missing one does.
  EXPECT_EQ(welm::test::keysOf(report),
            (std::vector<std::string>{"cleanup", "failure", "finalizedCount", "firstCaptionLatencySeconds",
                                      "lineCount", "lines", "locale", "mode", "seconds", "systemAudio"}));
  EXPECT_EQ(report["locale"], "en-US");
  EXPECT_EQ(report["failure"], "");
  EXPECT_EQ(report["systemAudio"], "running");
  // Stops the test when there are no lines, as the loop below would then pass without checking
  // anything.
  ASSERT_GE(report["lineCount"].get<int>(), 1);
  EXPECT_GT(report["firstCaptionLatencySeconds"].get<double>(), 0);
  for (const auto& line : report["lines"]) {
    // The speech is played into the sound output, so each line has to be attributed to the far
    // side.
    EXPECT_EQ(line["speaker"], "farSide") << line.dump();
    EXPECT_EQ(line["label"], "상대");
    EXPECT_FALSE(line["text"].get<std::string>().empty());
  }
  // Printed for the test log only; the latency depends on the machine, so no upper limit is
  // checked.
  std::printf("first caption after %.2f s\n", report["firstCaptionLatencySeconds"].get<double>());
}

// Live cleanup against the stand-in, with a token as pairing gives it.
class RealCaptionTestModeWithCleanup : public RealCaptionTestMode {
 protected:
  void SetUp() override {
    RealCaptionTestMode::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be looked at here
    // before going on.
    if (IsSkipped()) return;
    ASSERT_TRUE(standin_.start());
    token_ = standin_.model().issueToken();
    // Handed over in the environment and not as an argument, so the token does not appear on the
    // program's command line.
    tokenEnv_.emplace("WELM_LIVE_CLEANUP_TEST_TOKEN", QByteArray::fromStdString(token_));
  }
  // GoogleTest calls this even when SetUp skipped or failed, so stop may meet a server that was
  // never started.
  void TearDown() override { standin_.stop(); }

  std::size_t cleanupRequests() const { return standin_.requests(welm::standin::routes::kLiveCleanup).size(); }

  static constexpr const char* kSpeech =
      "Good morning everyone. Let us review the budget for the next quarter. The numbers look fine.";

  welm::standin::StandinServer standin_;
  std::string token_;
  std::optional<welm::test::ScopedEnv> tokenEnv_;
};

TEST_F(RealCaptionTestModeWithCleanup, FinalLinesAreCleanedByTheServerInChunks) {
  const fs::path folder = cwd_.path().toStdString();
  ASSERT_TRUE(writeRepeatedSpeech(folder / "speech.wav", kSpeech, 30));
  // The event waited for is a chunk answered by the server. Ending on the first caption line would
  // be too early, since a chunk is sent only every 5 seconds.
  const auto run = runUntil({"--caption-test", kLongRun, "--locale", "en-US", "--play", (folder / "speech.wav").string(),
                             "--cleanup-base", standin_.baseUrl(), "--cleanup-every", "5", "--json-out", "r.json"},
                            folder, "cleanup chunk -> server\n");
  EXPECT_TRUE(run.sawEvent) << run.err;
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("live cleanup against " + standin_.baseUrl()), std::string::npos) << run.err;
  // With no on-device fallback, any cleaned text in the report has to come from the server.
  EXPECT_NE(run.err.find(", a chunk every 5.0s\non-device fallback available: false\n"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("cleanup chunk -> server\n"), std::string::npos) << run.err;
  // The token travels only in the requests' header.
  EXPECT_EQ(run.out.find(token_), std::string::npos);
  EXPECT_EQ(run.err.find(token_), std::string::npos);
  const auto requests = standin_.requests(welm::standin::routes::kLiveCleanup);
  // Makes sure that the loop over the requests has something to check.
  ASSERT_GE(requests.size(), 1u);
  for (const auto& request : requests) EXPECT_EQ(request.header("authorization"), "Bearer " + token_);

  const auto report = kvz::Json::parse(welm::test::readText(folder / "r.json"));
  // A reference into report, which therefore has to outlive it.
  const auto& cleanup = report["cleanup"];
  EXPECT_EQ(cleanup["enabled"], true);
  EXPECT_EQ(cleanup["onDeviceAvailable"], false);
  const auto outcomes = cleanup["outcomes"].get<std::vector<std::string>>();
  // One server outcome is enough, because other chunks may end differently when the signal
  // arrives. The paragraphs below are held to more: each must come from the server.
  EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), "server"), outcomes.end()) << cleanup.dump();
  ASSERT_GE(cleanup["paragraphs"].size(), 1u) << cleanup.dump();
  for (const auto& paragraph : cleanup["paragraphs"]) {
    EXPECT_EQ(paragraph["source"], "server");
    EXPECT_EQ(paragraph["speaker"], "farSide");
    // The stand-in answers with the lines as they came, so each paragraph also shows in the panel log.
    EXPECT_NE(run.out.find("  상대: " + paragraph["text"].get<std::string>() + "\n"), std::string::npos) << run.out;
  }
  EXPECT_FALSE(cleanup["summary"].get<std::string>().empty());
  EXPECT_EQ(cleanup["summaryOnDevice"], false);
  EXPECT_NE(run.out.find("\nPANEL LOG, 정리된 내용\n  chunk outcomes: "), std::string::npos) << run.out;
  // The summary in the report and the one in the printed log must be the same text.
  EXPECT_NE(run.out.find("  지금까지 요약: " + cleanup["summary"].get<std::string>() + "\n"), std::string::npos)
      << run.out;
}

// The server address, a short interval and the token are all supplied, so --no-cleanup is the only
// thing that keeps cleanup from starting.
TEST_F(RealCaptionTestModeWithCleanup, NoCleanupSendsNothing) {
  // The picker's identifier in another spelling.
  const auto run = welm::test::runWelm({"--caption-test", "12", "--locale", "EN_us", "--say", kSpeech,
                                        "--say-delay", "2", "--cleanup-base", standin_.baseUrl(),
                                        "--cleanup-every", "2", "--no-cleanup"},
                                       cwd_.path().toStdString());
  // Whether or not the busy machine let a line through in time (status 0 or 1), the output shows
  // that cleanup never started.
  ASSERT_NE(run.status, 2) << run.out << run.err;
  // EN_us is accepted as en-US: neither letter case nor the underscore matters.
  EXPECT_NE(run.err.find("locale en-US, installed en-US, supported 1\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("downloading"), std::string::npos) << run.err;
  EXPECT_EQ(cleanupRequests(), 0u);
  EXPECT_EQ(run.err.find("live cleanup"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("PANEL LOG"), std::string::npos) << run.out;
}

// A second of silence, repeated: a file that plays much longer than the test waits.
void writeSilentWav(const fs::path& file, int seconds) {
  const std::uint32_t rate = 16000;
  // Each sample takes 2 bytes, so 120 seconds give 16000 * 2 * 120 = 3,840,000 bytes.
  const std::uint32_t bytes = rate * 2 * static_cast<std::uint32_t>(seconds);
  std::ofstream out(file, std::ios::binary);
  // Copies the number's bytes in the host's order. WAV fields are little-endian, so the host has
  // to be little-endian too.
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out << "RIFF";
  // The size of all that follows this field: 4 bytes for "WAVE", 24 for the format chunk and 8 for
  // the data chunk's header make 36, and then come the samples.
  u32(36 + bytes);
  out << "WAVEfmt ";
  // The format chunk is 16 bytes long: PCM, one channel, the sample rate, 32000 bytes per second,
  // 2 bytes per frame and 16 bits per sample. These must agree with the byte count above.
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out << "data";
  u32(bytes);
  // Given a count and a character, the string really holds 32000 zero bytes; a literal would end
  // at its first zero.
  const std::string second(rate * 2, '\0');
  for (int i = 0; i < seconds; ++i) out << second;
}

// Running players ("paplay") whose command line holds `text`.
int playersOf(const std::string& text) {
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    // Linux separates the arguments in this file with zero bytes, so the text before the first one
    // is the program. Entries of /proc that are not processes have no such file.
    const std::string cmdline = welm::test::readText(entry.path() / "cmdline");
    const std::string program = cmdline.substr(0, cmdline.find('\0'));
    // The program name is checked as well, because welm itself carries the sound file's path among
    // its arguments. Comparing only the last path component also counts a player started by its
    // full path.
    if (fs::path(program).filename() == "paplay" && cmdline.find(text) != std::string::npos) ++found;
  }
  return found;
}

TEST_F(RealCaptionTestMode, ASignalEndsTheRecordingWithTheReportAndStopsThePlayer) {
  const fs::path folder = cwd_.path().toStdString();
  const fs::path sound = folder / "long-silence.wav";
  // Longer than the 90 seconds of recording, so the player cannot have ended by itself when the
  // test looks for it.
  writeSilentWav(sound, 120);
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    // One log for each signal; in a shared one, the first run's text would satisfy the second
    // run's wait at once.
    const fs::path log = folder / ("stderr-" + std::to_string(signal));
    auto child = welm::test::startWelm({"--caption-test", "90", "--play", sound.string(), "--say", "hello"}, folder,
                                       log);
    ASSERT_TRUE(child);
    // The signal must reach a run that is already recording, so the test waits for this text
    // first.
    ASSERT_TRUE(welm::test::waitForText(log, "captions in en-US", std::chrono::seconds(60))) << welm::test::readText(log);
    // Without having seen the player run, finding none left later would prove nothing.
    ASSERT_TRUE(waitFor([&] { return playersOf(sound.string()) > 0; })) << "the file plays";
    child->kill(signal);
    std::string out;
    while (const auto line = child->readLine(std::chrono::seconds(60))) out += *line + "\n";
    const auto status = child->wait(std::chrono::seconds(10));
    ASSERT_TRUE(status);
    // Whether the short spoken word was captioned before the signal is left open, so both results
    // of a recorded run are allowed. A death by the signal or a usage error is not.
    EXPECT_TRUE(*status == 0 || *status == 1) << *status << "\n" << welm::test::readText(log);
    EXPECT_NE(out.find("first caption after "), std::string::npos) << out;
    const std::string err = welm::test::readText(log);
    EXPECT_NE(err.find("asked to stop"), std::string::npos) << err;
    // Polled, since the player may take a moment to disappear from the process list.
    EXPECT_TRUE(waitFor([&] { return playersOf(sound.string()) == 0; })) << "no player left";
    const auto at = err.find("into session ");
    ASSERT_NE(at, std::string::npos) << err;
    // "into session " is 13 characters long, and the session's name runs from there to the next
    // comma: "into session abc, " gives abc.
    const std::string session = err.substr(at + 13, err.find(',', at) - at - 13);
    // The interrupted recording stays on disk in its session folder.
    EXPECT_TRUE(fs::exists(home_.path() / "Welm" / "recordings" / session / "recording.m4a")) << session;
  }
  // Checked once after the loop, which covers both runs.
  EXPECT_EQ(welm::test::readText(userSettings()), settingsBefore_);
}

}  // namespace
