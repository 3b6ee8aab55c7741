/*
 * Follows LiveCaptionController from its settings through a scripted speech backend to its two
 * outputs, the caption feed and the cleanup sink. start() returns before the engine is ready and
 * the rest happens in the event loop, so the tests turn the loop with spinUntil() and watch the
 * backend's counters or the controller's state. Audio goes in through micSamples(), and time comes
 * from a clock that the tests move by hand. The cleanup sink writes down what it is told, in
 * order, so a test can check the last call as well as the lines.
 */
#include "Captions/LiveCaptionController.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ScriptedSpeechBackend.h"

namespace welm {
namespace {

using kvz::CaptionSpeaker;
using Result = test::ScriptedSpeechBackend::Result;

struct RecordingCleanup final : LiveCleanupSink {
  struct Added {
    CaptionSpeaker speaker;
    std::string text;
    std::optional<double> startSec;
  };
  std::vector<Added> added;
  std::vector<std::string> calls;
  void setRecording(bool on) override { calls.push_back(on ? "recording" : "not recording"); }
  // Left out of `calls`, so it can't disturb the checks on the last recorded call.
  void setCaptionsEnabled(bool) override {}
  void setPanelOpen(bool open) override { calls.push_back(open ? "panel open" : "panel closed"); }
  void startSession(const std::string& locale) override { calls.push_back("session " + locale); }
  void resume(const std::string& locale) override { calls.push_back("resume " + locale); }
  void add(CaptionSpeaker speaker, const std::string& text, std::optional<double> startSec) override {
    added.push_back({speaker, text, startSec});
  }
  void stopTimer() override { calls.push_back("timer stopped"); }
  void reset() override { calls.push_back("reset"); }
  void recordingStopped() override { calls.push_back("stopped"); }
};

// Runs the event loop until `done` or two seconds pass.
template <class F>
bool spinUntil(F done) {
  // 400 rounds of 5 ms. With a condition that stays false this becomes a plain two-second wait,
  // which the tests use to show that something late does not happen.
  for (int i = 0; i < 400 && !done(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Asked once more, so a condition met in the final round still counts.
  return done();
}

class LiveCaptionControllerTest : public ::testing::Test {
 protected:
  // The settings go into a file in the fixture's temporary folder, not into the user's own. The
  // clock function refers to the fixture, so a controller must not outlive it.
  std::unique_ptr<LiveCaptionController> make(bool enabled = true) {
    auto settings = std::make_unique<CaptionSettings>(UserDefaults(dir_.filePath("Welm.conf")));
    settings->setEnabled(enabled);
    settings->setLocaleIdentifier("en-US");
    return std::make_unique<LiveCaptionController>(cleanup_, backend_, std::move(settings), [this] { return now_; });
  }
  void feedMe(LiveCaptionController& controller) {
    const std::vector<float> block(480, 0.1f);
    controller.micSamples()(block.data(), 480);
  }

  QTemporaryDir dir_;
  // Shared with the controller, so a test can read the counters and can put in a new backend
  // before the next make().
  std::shared_ptr<test::ScriptedSpeechBackend> backend_ = std::make_shared<test::ScriptedSpeechBackend>();
  std::shared_ptr<RecordingCleanup> cleanup_ = std::make_shared<RecordingCleanup>();
  // Stands still unless a test moves it, which makes start seconds exact.
  std::chrono::steady_clock::time_point now_{};
};

// With captions switched off, start() makes no engine and tells the cleanup sink nothing, and
// neither does a stop() without a run.
TEST_F(LiveCaptionControllerTest, SwitchedOffStartChangesNothing) {
  auto controller = make(false);
  controller->start();
  EXPECT_FALSE(controller->isRunning());
  EXPECT_FALSE(controller->hasEngine());
  controller->stop();  // idle: nothing
  EXPECT_TRUE(cleanup_->calls.empty());
}

TEST_F(LiveCaptionControllerTest, FinalLinesReachTheFeedAndCleanupWithTheirSecond) {
  // One volatile result, one final with text and one blank final. The two finals go to cleanup,
  // and the one with text also stays in the feed.
  backend_->scripts = {{{{false, "hel"}, {true, "hello"}, {true, ""}}, {}, {}, false}, {}};
  auto controller = make();
  controller->start();
  EXPECT_TRUE(controller->isRunning());
  controller->start();  // a second start does nothing
  ASSERT_TRUE(spinUntil([&] { return backend_->made() == 2; }));
  // Moved after start() and before any audio, so the finals are stamped 12500 ms = 12.5 s into the
  // run.
  now_ += std::chrono::milliseconds(12500);
  // Audio is fed again in each round, because results come out only when a buffer is decoded and
  // the start may still be finishing when the first blocks arrive.
  ASSERT_TRUE(spinUntil([&] {
    feedMe(*controller);
    return cleanup_->added.size() == 2;
  }));
  EXPECT_EQ(cleanup_->added[0].text, "hello");
  EXPECT_EQ(cleanup_->added[0].startSec, std::optional<double>(12.5));
  EXPECT_EQ(cleanup_->added[1].text, "");  // a blank final goes to cleanup too
  ASSERT_EQ(controller->feed().lines().size(), 1u);
  EXPECT_EQ(controller->feed().lines()[0].text, "hello");

  controller->recordingStopped();
  EXPECT_FALSE(controller->isRunning());
  EXPECT_EQ(cleanup_->calls.back(), "stopped");
}

TEST_F(LiveCaptionControllerTest, StopThenStartDuringStartShutsTheOldEngineDown) {
  // A recognizer with this script says nothing until it ends and then gives one final, so each
  // ending that counts adds exactly one line to the cleanup sink.
  const test::ScriptedSpeechBackend::Script ending{{}, {}, std::string("end"), false};
  // Two runs with two recognizers each.
  backend_->scripts = {ending, ending, ending, ending};
  auto controller = make();
  controller->start();
  controller->stop();
  controller->start();  // a newer run: the first engine's results no longer count
  ASSERT_TRUE(spinUntil([&] { return backend_->made() == 4 && controller->hasEngine(); }));
  // Gives the first engine's closing finals two seconds to arrive. They belong to a run that was
  // stopped and replaced, so nothing may be added.
  spinUntil([] { return false; });
  EXPECT_TRUE(controller->isRunning());
  EXPECT_TRUE(cleanup_->added.empty());
  controller->stop();
  // The current engine's open finals count while it is shut down.
  ASSERT_TRUE(spinUntil([&] { return cleanup_->added.size() == 2; }));
  // Waits again, so that a third line from the old run would be seen; the two expected ones are
  // one per speaker of the current run.
  spinUntil([] { return false; });
  EXPECT_EQ(cleanup_->added.size(), 2u);
}

// A recording started while the last one's recognizers still finish (a busy machine, meetings
// back to back) waits for them: a speech backend lends each of its models to one recognizer at a
// time and would load another copy, about 90 MiB kept for the life of the process.
TEST_F(LiveCaptionControllerTest, ANewRunWaitsUntilTheStoppedRunsRecognizersAreGone) {
  // Declared before the controller, so the recognizers held at their end still have a gate while
  // the controller is destroyed.
  test::Gate ending;
  backend_->holdEnd = &ending;
  auto controller = make();
  controller->start();
  ASSERT_TRUE(spinUntil([&] { return backend_->made() == 2 && controller->lanes()->isFeeding(); }));
  controller->stop();
  // Makes sure that the old run is really in the middle of ending before the next one starts.
  ASSERT_TRUE(ending.waitUntilReached());
  controller->start();
  spinUntil([] { return false; });
  EXPECT_EQ(backend_->made(), 2) << "the new run made its recognizers beside the finishing ones";
  // A run that is still waiting for the old recognizers already counts as running.
  EXPECT_TRUE(controller->isRunning());
  ending.open();
  ASSERT_TRUE(spinUntil([&] { return backend_->made() == 4 && controller->lanes()->isFeeding(); }));
  // The largest number of recognizers that existed at once: the two of one run. An overlap would
  // raise it above two.
  EXPECT_EQ(backend_->mostAlive(), 2);
  controller->stop();
  // The gate goes with this test: the recognizers that pass it first.
  ASSERT_TRUE(spinUntil([&] { return backend_->alive() == 0; }));
}

TEST_F(LiveCaptionControllerTest, FailuresEndTheRunWithTheirText) {
  struct Case {
    const char* name;
    std::string locale;
    std::optional<std::string> recognizerError;
    std::string expect;
  };
  // A blank recognizer error is replaced by the general text, while one with content is shown
  // exactly as given, spaces included.
  const Case cases[] = {
      {"unsupported language", "ko-KR", {}, "한국어는 이 컴퓨터에서 자막을 만들 수 없어요"},
      {"blank recognizer error", "en-US", std::string("   "), "자막을 만들지 못했어요"},
      {"recognizer error kept with its spaces", "en-US", std::string(" broke "), " broke "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new backend per case, so its scripts are used from the first one again. make() picks up
    // whatever backend_ holds at that moment.
    backend_ = std::make_shared<test::ScriptedSpeechBackend>();
    backend_->scripts = {{{}, c.recognizerError, {}, false}, {}};
    auto controller = make();
    // Changed after the controller was built: start() goes by the language set at that time.
    controller->settings().setLocaleIdentifier(c.locale);
    controller->start();
    // The recognizer errors need a decoded buffer to appear, so audio is fed while waiting. The
    // unsupported language fails without any.
    ASSERT_TRUE(spinUntil([&] {
      feedMe(*controller);
      return controller->failure().has_value();
    }));
    EXPECT_EQ(*controller->failure(), c.expect);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_FALSE(controller->hasEngine());
  }
}

TEST_F(LiveCaptionControllerTest, DownloadsOneAtATime) {
  backend_->supported = {"en-US"};
  backend_->installed = {};
  auto controller = make();
  controller->refreshLocales();
  ASSERT_TRUE(spinUntil([&] { return !controller->supportedLocales().empty(); }));
  EXPECT_TRUE(controller->needsDownload());
  // Set before the download so that the list read afterwards contains the model. The different
  // case also shows that "EN-us" counts as "en-US".
  backend_->installed = {"EN-us"};
  controller->downloadModel();
  // The fraction is set inside the call, before the event loop turns, and it is what a second call
  // can see.
  EXPECT_EQ(controller->downloadFraction(), std::optional<double>(0));
  controller->downloadModel();  // one download at a time
  // Both must settle: the progress is cleared, and the installed list is read again.
  ASSERT_TRUE(spinUntil([&] { return !controller->downloadFraction() && !controller->needsDownload(); }));
  spinUntil([] { return false; });
  EXPECT_FALSE(controller->downloadFraction());  // its late progress is ignored
  EXPECT_FALSE(controller->failure());

  // Not among the supported languages, so the install fails and its text ends up in failure().
  controller->settings().setLocaleIdentifier("ko-KR");
  controller->downloadModel();
  ASSERT_TRUE(spinUntil([&] { return controller->failure().has_value(); }));
  EXPECT_EQ(*controller->failure(), "언어 모델을 받지 못했어요");
}

TEST_F(LiveCaptionControllerTest, PanelAndUnsupported) {
  auto controller = make();
  // The argument decides whether showing the panel also starts captions.
  controller->showPanel(false);
  EXPECT_TRUE(controller->panelVisible());
  EXPECT_FALSE(controller->isRunning());
  controller->showPanel(true);
  EXPECT_TRUE(controller->isRunning());
  // Hiding the panel doesn't end the run; it just stops the cleanup timer.
  controller->hidePanel();
  EXPECT_TRUE(controller->isRunning());
  EXPECT_EQ(cleanup_->calls.back(), "timer stopped");
  controller->stop();

  // Without a backend the controller can still be built and called, but starting, showing the
  // panel and downloading leave its state as it was.
  LiveCaptionController none(cleanup_, nullptr);
  EXPECT_FALSE(none.supported());
  none.start();
  none.showPanel(true);
  none.downloadModel();
  EXPECT_FALSE(none.isRunning());
  EXPECT_FALSE(none.panelVisible());
  EXPECT_FALSE(none.downloadFraction());
  EXPECT_FALSE(none.needsDownload());
}

TEST_F(LiveCaptionControllerTest, SettingsReadWithoutWriting) {
  const QString file = dir_.filePath("Welm.conf");
  // The text "yes" must read as switched on.
  UserDefaults(file).setValue(CaptionSettings::enabledKey, QStringLiteral("yes"));
  CaptionSettings odd{UserDefaults(file)};
  EXPECT_TRUE(odd.enabled());
  EXPECT_EQ(odd.localeIdentifier(), "en-US");
  // Reading the default language must not store it, or it would later look like the user's choice.
  EXPECT_FALSE(UserDefaults(file).contains(CaptionSettings::localeKey));
}

TEST_F(LiveCaptionControllerTest, TheLanguageSettlesOnAnInstalledOneOnceTheListsAreKnown) {
  using Ids = std::vector<std::string>;
  // A stored language that is supported stays as it is, even if its model is not installed (ja-JP)
  // or its case differs (EN-us). Otherwise an installed model for a preferred language is taken,
  // matched by language alone if need be, so en-GB gives en-US; failing that, an installed one.
  // Empty lists change nothing.
  const struct {
    const char* name;
    std::optional<QString> stored;
    Ids supported, installed, preferred;
    std::string expected;
    // Whether the outcome must be stored. A language that was merely kept or read as the default
    // must leave the stored value alone.
    bool written;
  } cases[] = {
      {"nothing stored, Korean user, English model", std::nullopt, {"en-US"}, {"en-US"}, {"ko-KR"}, "en-US", true},
      {"nothing stored, British user", std::nullopt, {"en-US", "ko-KR"}, {"en-US", "ko-KR"}, {"en-GB"}, "en-US", true},
      {"nothing stored, a model for the user's language", std::nullopt, {"en-US", "ko-KR"}, {"en-US", "ko-KR"},
       {"ko-KR"}, "ko-KR", true},
      {"a stored Korean without a model here", QStringLiteral("ko-KR"), {"en-US"}, {"en-US"}, {"ko-KR"}, "en-US", true},
      {"a stored empty text reads as the default", QString(), {"en-US"}, {"en-US"}, {}, "en-US", false},
      {"a stored text that is no language", QStringLiteral("xx-YY"), {"en-US"}, {"en-US"}, {}, "en-US", true},
      {"a stored language whose model can still be had", QStringLiteral("ja-JP"), {"en-US", "ja-JP"}, {"en-US"},
       {}, "ja-JP", false},
      {"a stored installed one, spelled otherwise", QStringLiteral("EN-us"), {"en-US"}, {"en-US"}, {"ko-KR"},
       "EN-us", false},
      {"nothing known yet", QStringLiteral("ko-KR"), {}, {}, {"en-US"}, "ko-KR", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const UserDefaults defaults(dir.filePath("Welm.conf"));
    if (c.stored) defaults.setValue(CaptionSettings::localeKey, *c.stored);
    CaptionSettings settings{defaults};
    settings.adoptPreferredLocale(c.supported, c.installed, c.preferred);
    EXPECT_EQ(settings.localeIdentifier(), c.expected);
    // Read from the store and not from `settings`, so that it shows what was really written.
    const auto stored = defaults.string(CaptionSettings::localeKey);
    if (c.written) {
      EXPECT_EQ(stored.value_or(QString()).toStdString(), c.expected);
    } else {
      EXPECT_EQ(stored, c.stored);
    }
  }
}

TEST_F(LiveCaptionControllerTest, ALanguageWithoutAModelHereAsksForNoDownload) {
  backend_->supported = {"en-US", "ja-JP"};
  backend_->installed = {"en-US"};
  auto controller = make();
  controller->refreshLocales();
  // The answers below depend on the lists, so they must have arrived first.
  ASSERT_TRUE(spinUntil([&] { return !controller->supportedLocales().empty(); }));
  const struct {
    const char* locale;
    // A download is asked for when a model is supported but not installed. A language without any
    // model is reported as unsupported instead, so the two are not true together.
    bool needsDownload, unsupported;
  } cases[] = {{"en-US", false, false}, {"ja-JP", true, false}, {"ko-KR", false, true}, {"JA-jp", true, false}};
  for (const auto& c : cases) {
    controller->settings().setLocaleIdentifier(c.locale);
    EXPECT_EQ(controller->needsDownload(), c.needsDownload) << c.locale;
    EXPECT_EQ(controller->localeUnsupported(), c.unsupported) << c.locale;
  }
}

}  // namespace
}  // namespace welm
