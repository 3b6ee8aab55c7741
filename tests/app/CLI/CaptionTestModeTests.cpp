// The caption test's argument reading, line observation and reports, and the program's usage
// errors. The runs on a real sound server are in RealCaptionTestModeTests.cpp.
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

#include "CLI/CaptionTestAudio.h"
#include "CLI/CaptionTestCLI.h"
#include "TemporaryDataHome.h"
#include "WelmProcess.h"

namespace {

using welm::CaptionTestCLI;
using kvz::CaptionSpeaker;

// parse takes the whole command line, program name included, and gives nothing when the seconds
// are unusable or an option lacks its value. Other unreadable values fall back to defaults
// instead.
TEST(CaptionTestMode, UsageErrorsAndOptions) {
  // The seconds have to be a finite number above zero. In the seventh case "--locale" stands where
  // the seconds belong, and the last case has good seconds but no value after --locale.
  for (const auto& arguments : std::vector<welm::cli::Arguments>{
           {"welm", "--caption-test"},
           {"welm", "--caption-test", "five"},
           {"welm", "--caption-test", "nan"},
           {"welm", "--caption-test", "inf"},
           {"welm", "--caption-test", "0"},
           {"welm", "--caption-test", "-5"},
           {"welm", "--caption-test", "--locale", "en-US"},
           {"welm", "--locale", "en-US"},
           {"welm", "--caption-test", "3", "--locale"},
       }) {
    EXPECT_FALSE(CaptionTestCLI::parse(arguments)) << arguments.back();
  }

  const auto defaults = CaptionTestCLI::parse({"welm", "--caption-test", "0.5"});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->seconds, 0.5);
  EXPECT_FALSE(defaults->locale) << "chosen from the installed languages";
  EXPECT_FALSE(defaults->say) << "a sentence in the chosen language";
  EXPECT_EQ(defaults->sayDelay, 0);
  EXPECT_FALSE(defaults->play);
  EXPECT_FALSE(defaults->cleanupRequested);
  EXPECT_FALSE(defaults->jsonOut);

  // Options may stand before --caption-test; the seconds are the argument right after it.
  const auto playing = CaptionTestCLI::parse({"welm", "--play", "a.wav", "--caption-test", "3", "--say-delay", "x"});
  ASSERT_TRUE(playing);
  EXPECT_EQ(playing->play, std::optional<std::string>("a.wav"));
  EXPECT_EQ(playing->sayDelay, 16) << "a file to play without a readable delay speaks after 16 s";
  // A readable 0 is kept even with a file to play. The 16 s apply only when there is a file and
  // the delay cannot be read; without a file an unreadable delay becomes 0, as the next line
  // shows.
  EXPECT_EQ(CaptionTestCLI::parse({"welm", "--play", "a.wav", "--caption-test", "3", "--say-delay", "0"})->sayDelay, 0);
  EXPECT_EQ(CaptionTestCLI::parse({"welm", "--caption-test", "3", "--say-delay", "nan"})->sayDelay, 0);

  // No switch turns cleanup on: a usable base address does, unless --no-cleanup is given too. An
  // address that does not parse leaves it off without failing the whole command line.
  EXPECT_TRUE(CaptionTestCLI::parse({"welm", "--caption-test", "3", "--cleanup-base", "http://127.0.0.1:9"})
                  ->cleanupRequested);
  EXPECT_FALSE(CaptionTestCLI::parse({"welm", "--caption-test", "3", "--cleanup-base", "http://127.0.0.1:9",
                                      "--no-cleanup"})
                   ->cleanupRequested);
  EXPECT_FALSE(CaptionTestCLI::parse({"welm", "--caption-test", "3", "--cleanup-base", "not a url"})->cleanupRequested);

  EXPECT_EQ(defaults->cleanupEvery, 20);
  EXPECT_FALSE(defaults->cleanupBase);
  const auto offButAddressed = CaptionTestCLI::parse(
      {"welm", "--caption-test", "3", "--no-cleanup", "--cleanup-base", "https://api.example.test/x"});
  EXPECT_EQ(offButAddressed->cleanupBase, std::optional<std::string>("https://api.example.test/x"))
      << "the client still goes to the given base";
  // Only finite values above zero replace the default of 20. So "0.5" is taken as it is, while
  // "0", "-3" and "inf" are numbers and still give 20.
  const struct {
    const char* every;
    double seconds;
  } intervals[]{{"5", 5}, {"0.5", 0.5}, {"x", 20}, {"0", 20}, {"-3", 20}, {"inf", 20}};
  for (const auto& c : intervals) {
    EXPECT_EQ(CaptionTestCLI::parse({"welm", "--caption-test", "3", "--cleanup-every", c.every})->cleanupEvery, c.seconds)
        << c.every;
  }
}

// Follows two lines through poll, mergeFinal and earliestFirst. poll notes lines with the given
// time, mergeFinal brings their text and final mark up to date after the last poll, and
// earliestFirst orders them for the report.
TEST(CaptionTestMode, ObservesLinesByIdAndKeepsTheirFirstSighting) {
  kvz::CaptionFeed feed(6);
  CaptionTestCLI::ObservedLines observed;
  feed.applyVolatile(CaptionSpeaker::farSide, "good");
  CaptionTestCLI::poll(observed, feed, 1.0);
  // The far side's line grows under the same id, so the poll at 1.5 updates the line first seen at
  // 1.0 instead of adding one.
  feed.applyVolatile(CaptionSpeaker::farSide, "good morning");
  feed.applyFinal(CaptionSpeaker::me, "hello");
  CaptionTestCLI::poll(observed, feed, 1.5);
  // lastSeen holds the time of the last change, not of the last poll, so it stays at 1.5 here.
  CaptionTestCLI::poll(observed, feed, 2.0);  // nothing changed
  feed.applyFinal(CaptionSpeaker::farSide, "good morning all");
  feed.applyVolatile(CaptionSpeaker::me, "unseen");  // appears only after the last poll

  // The merge touches only lines that a poll has already seen. "unseen" has no sighting time to
  // report and stays out, which is why two lines remain.
  CaptionTestCLI::mergeFinal(observed, feed);
  const auto lines = CaptionTestCLI::earliestFirst(observed);
  ASSERT_EQ(lines.size(), 2u);
  // Sorted by first sighting: the far side at 1.0 comes before "hello" at 1.5.
  EXPECT_EQ(lines[0].speaker, CaptionSpeaker::farSide);
  EXPECT_EQ(lines[0].text, "good morning all");
  EXPECT_EQ(lines[0].firstSeen, 1.0);
  EXPECT_EQ(lines[0].lastSeen, 1.5) << "the final merge sets the text, not the time";
  EXPECT_TRUE(lines[0].wasFinalized);
  EXPECT_EQ(lines[1].text, "hello");
  EXPECT_EQ(lines[1].firstSeen, 1.5);
  EXPECT_TRUE(lines[1].wasFinalized);

  // A final mark is never taken back.
  CaptionTestCLI::ObservedLines marked{{7, {CaptionSpeaker::me, "a", 0.5, 0.5, true}}};
  kvz::CaptionFeed other(6);
  CaptionTestCLI::mergeFinal(marked, other);
  EXPECT_TRUE(marked.at(7).wasFinalized);
}

TEST(CaptionTestMode, ReportsAsWritten) {
  // Filled by position: after the status come the microphone's silence, the far side's silence,
  // the failure and whether cleanup is on. The two silences are both doubles, so swapping them
  // would still compile; their different values, 0.04 and 1.26, make the report text show it.
  CaptionTestCLI::Findings findings{"en-US", 10, {}, "running", 0.04, 1.26, std::nullopt, false};
  findings.lines = {{CaptionSpeaker::farSide, "good morning", 3.514, 4.0, true},
                    {CaptionSpeaker::me, "hello there", 12.0, 12.0, false}};
  // Latencies are rounded to two decimals and silences to one, so 3.514 prints as 3.51, 0.04 as
  // 0.0 and 1.26 as 1.3. Cleanup is off and nothing was cleaned, so the text ends after the audio
  // line.
  EXPECT_EQ(CaptionTestCLI::report(findings),
            "\nCAPTION LINES (latency = seconds from recording start to the line's FIRST appearance)\n"
            "    3.51s  상대   good morning\n"
            "   12.00s  나    [still volatile] hello there\n"
            "\nfirst caption after 3.51 s\n"
            "lines 2, finalized 1\n"
            "system audio running, mic silence 0.0s, far-side silence 1.3s\n");
  const auto json = CaptionTestCLI::jsonReport(findings);
  // The "cleanup" and "failure" keys are present even though cleanup is off and nothing failed, so
  // a reader of the report can count on the same keys.
  EXPECT_EQ(welm::test::keysOf(json),
            (std::vector<std::string>{"cleanup", "failure", "finalizedCount", "firstCaptionLatencySeconds",
                                      "lineCount", "lines", "locale", "mode", "seconds", "systemAudio"}));
  EXPECT_EQ(json["mode"], "caption-test");
  // The JSON keeps the unrounded value that the text shows as 3.51.
  EXPECT_EQ(json["firstCaptionLatencySeconds"], 3.514);
  EXPECT_EQ(json["lines"][1], (kvz::Json{{"speaker", "me"}, {"label", "나"}, {"latency", 12.0}, {"final", false},
                                         {"text", "hello there"}}));
  EXPECT_EQ(welm::test::keysOf(json["cleanup"]),
            (std::vector<std::string>{"enabled", "onDeviceAvailable", "outcomes", "paragraphs", "summary",
                                      "summaryOnDevice"}));

  CaptionTestCLI::Findings none{"ko-KR", 3, {}, "stopped", 0, 0, std::string("한국어는 이 맥에서 자막을 만들 수 없어요"), false};
  const auto text = CaptionTestCLI::report(none);
  EXPECT_NE(text.find("first caption after never\nlines 0, finalized 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("caption failure: 한국어는 이 맥에서 자막을 만들 수 없어요\n"), std::string::npos);
  // Without any line the text says "never", while the JSON uses -1 so that the field stays a
  // number.
  EXPECT_EQ(CaptionTestCLI::jsonReport(none)["firstCaptionLatencySeconds"], -1.0);
  EXPECT_EQ(CaptionTestCLI::jsonReport(none)["failure"], "한국어는 이 맥에서 자막을 만들 수 없어요");
}

// The panel log appears when cleanup is on or when the view holds something, and is left out
// otherwise.
TEST(CaptionTestMode, PanelLogAndCleanupFindings) {
  kvz::CleanedPanelView cleaned;
  cleaned.summary = "They agreed.";
  cleaned.summaryOnDevice = true;
  cleaned.paragraphs = {{1, CaptionSpeaker::me, "Hello.", kvz::CleanupSource::server},
                        {2, CaptionSpeaker::farSide, "Hi there.", kvz::CleanupSource::onDevice}};
  kvz::CleanedPanelView summaryOnly;
  summaryOnly.summary = "Budget set.";
  kvz::CleanedPanelView blankSummary;
  blankSummary.summary = "";
  // The pairs show where the limit lies. A blank summary counts as no summary, so with cleanup off
  // it prints nothing and with cleanup on it reads "(none)". A real summary brings the log out
  // even with cleanup off. The on-device mark is set for the summary and for each paragraph
  // separately.
  const struct {
    const char* name;
    bool enabled;
    std::vector<std::string> outcomes;
    kvz::CleanedPanelView view;
    const char* log;  // empty: no panel log
  } cases[]{
      {"off and nothing cleaned", false, {}, {}, ""},
      {"off with a blank summary", false, {}, blankSummary, ""},
      {"on, nothing came back", true, {}, {},
       "\nPANEL LOG, 정리된 내용\n"
       "  chunk outcomes: none\n"
       "  지금까지 요약: (none)\n"
       "  (no cleaned paragraphs; the raw captions above are all the panel shows)\n"},
      {"on, blank summary", true, {"rawOnly"}, blankSummary,
       "\nPANEL LOG, 정리된 내용\n"
       "  chunk outcomes: rawOnly\n"
       "  지금까지 요약: (none)\n"
       "  (no cleaned paragraphs; the raw captions above are all the panel shows)\n"},
      {"on, cleaned by both", true, {"server", "rawOnly", "flush:onDevice"}, cleaned,
       "\nPANEL LOG, 정리된 내용\n"
       "  chunk outcomes: server, rawOnly, flush:onDevice\n"
       "  지금까지 요약 [기기에서 정리]: They agreed.\n"
       "  나: Hello.\n"
       "  상대: [기기에서 정리] Hi there.\n"},
      {"off, but a view is there", false, {}, summaryOnly,
       "\nPANEL LOG, 정리된 내용\n"
       "  chunk outcomes: none\n"
       "  지금까지 요약: Budget set.\n"
       "  (no cleaned paragraphs; the raw captions above are all the panel shows)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptionTestCLI::Findings findings{"en-US", 10, {}, "running", 0, 0, std::nullopt, c.enabled};
    findings.cleanupOutcomes = c.outcomes;
    findings.cleaned = c.view;
    const std::string text = CaptionTestCLI::report(findings);
    const std::string head = "system audio running, mic silence 0.0s, far-side silence 0.0s\n";
    // Must stop the test on a miss: find would give npos, and adding the head's length would wrap
    // round to a wrong offset.
    ASSERT_NE(text.find(head), std::string::npos);
    // Compares everything after the audio line, so an empty `log` means that the report ends
    // there.
    EXPECT_EQ(text.substr(text.find(head) + head.size()), c.log);
  }

  CaptionTestCLI::Findings findings{"en-US", 10, {}, "running", 0, 0, std::nullopt, true};
  findings.onDeviceAvailable = true;
  findings.cleanupOutcomes = {"server", "flush:rawOnly"};
  findings.cleaned = cleaned;
  // Paragraphs are written without their ids, and the JSON names speakers and sources by
  // identifier where the text uses Korean labels.
  EXPECT_EQ(CaptionTestCLI::jsonReport(findings)["cleanup"],
            (kvz::Json{{"enabled", true},
                       {"onDeviceAvailable", true},
                       {"outcomes", {"server", "flush:rawOnly"}},
                       {"summary", "They agreed."},
                       {"summaryOnDevice", true},
                       {"paragraphs",
                        {{{"speaker", "me"}, {"source", "server"}, {"text", "Hello."}},
                         {{"speaker", "farSide"}, {"source", "onDevice"}, {"text", "Hi there."}}}}}));
  findings.cleaned = {};
  findings.cleanupOutcomes = {};
  // An empty view gives an empty string and empty arrays, not null or missing keys.
  EXPECT_EQ(CaptionTestCLI::jsonReport(findings)["cleanup"]["summary"], "");
  EXPECT_EQ(CaptionTestCLI::jsonReport(findings)["cleanup"]["paragraphs"], kvz::Json::array());
  EXPECT_EQ(CaptionTestCLI::jsonReport(findings)["cleanup"]["outcomes"], kvz::Json::array());
}

TEST(CaptionTestMode, TheLocaleIsOneThePickerOffersInAnySpelling) {
  using Ids = std::vector<std::string>;
  // The same one-entry list is passed for both list arguments, so en-US is the only language that
  // can be chosen.
  const Ids english{"en-US"};
  const struct {
    // No locale and an empty one differ: without one the choice falls to en-US even when ko-KR is
    // preferred, while "" is refused like an unknown name. A given locale matches in any case,
    // with "_" for "-", or by language alone, as "en" does. An explicit ko-KR is refused and not
    // replaced by en-US.
    std::optional<std::string> given;
    Ids preferred;
    std::optional<std::string> chosen;
  } cases[] = {
      {std::nullopt, {"ko-KR"}, "en-US"}, {std::nullopt, {}, "en-US"}, {"en", {}, "en-US"},
      {"EN_us", {}, "en-US"},            {"en-us", {}, "en-US"},      {"", {}, std::nullopt},
      {"xx-YY", {}, std::nullopt},       {"ko-KR", {"ko-KR"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptionTestCLI::chosenLocale(c.given, english, english, c.preferred), c.chosen) << c.given.value_or("(none)");
  }
}

TEST(CaptionTestMode, TestAudioVoicesAndFileKinds) {
  // The voice follows the language in any case, and a language without a voice of its own, such as
  // ja-JP, gets the English one.
  EXPECT_EQ(welm::CaptionTestAudio::voiceFor("ko-KR"), "ko");
  EXPECT_EQ(welm::CaptionTestAudio::voiceFor("KO"), "ko");
  EXPECT_EQ(welm::CaptionTestAudio::voiceFor("en-US"), "en-us");
  EXPECT_EQ(welm::CaptionTestAudio::voiceFor("ja-JP"), "en-us");
  for (const char* file : {"a.wav", "b.FLAC", "/x/c.Ogg"}) EXPECT_TRUE(welm::CaptionTestAudio::playsDirectly(file));
  // "wav" is a bare name without an extension, so the file kind comes from the extension and not
  // from how the name ends.
  for (const char* file : {"a.m4a", "b.mp3", "wav"}) EXPECT_FALSE(welm::CaptionTestAudio::playsDirectly(file));
  QTemporaryDir dir;
  const auto failure = welm::CaptionTestAudio::decodeToWav(dir.filePath("missing.m4a").toStdString(),
                                                           dir.filePath("out.wav").toStdString());
  // The result is the failure, so a value that tests true means the decoding did not work.
  EXPECT_TRUE(failure);
}

TEST(CaptionTestMode, TheProgramRefusesBadSecondsAndAnUnreadableFileWithStatus2BeforeRecording) {
  welm::test::TemporaryDataHome home;
  QTemporaryDir cwd;
  for (const auto& arguments : std::vector<std::vector<std::string>>{{"--caption-test"},
                                                                     {"--caption-test", "five"},
                                                                     {"--caption-test", "nan", "--locale", "en-US"},
                                                                     {"--caption-test", "0"},
                                                                     {"--caption-test", "-5"}}) {
    // Runs the built program, so this also covers what the parse test cannot: the exit status and
    // which stream gets the message.
    const auto run = welm::test::runWelm(arguments, cwd.path().toStdString());
    EXPECT_EQ(run.status, 2) << arguments.back();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("caption-test: ") + CaptionTestCLI::usage + "\n");
  }
  const std::string missing = cwd.filePath("missing.wav").toStdString();
  // The second path is a folder. It exists, so a mere existence check would let it through. The
  // seconds are good in both runs, which leaves the file as the only reason to refuse.
  for (const std::string& file : {missing, cwd.path().toStdString()}) {
    const auto run = welm::test::runWelm({"--caption-test", "2", "--play", file}, cwd.path().toStdString());
    EXPECT_EQ(run.status, 2) << file;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "caption-test: cannot read the file to play\n  file: " + file + "\n");
  }
  // All the runs above share this data home, so one check at the end covers them all.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Welm" / "recordings")) << "nothing was recorded";
}

}  // namespace
