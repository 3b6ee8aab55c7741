/*
 * Tests the captions tab at three levels: the body drawn from hand-made snapshots, the preview
 * built on that body, and the whole view over a real caption controller with a scripted speech
 * engine. Data goes one way, from controller to snapshot to widgets, and the user's actions come
 * back through the snapshot's callbacks. The rule tested most is that a redraw does not run those
 * callbacks, since it would then overwrite the stored choice or start captions. Language lists
 * arrive asynchronously, so the view tests run the event loop until they are there.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QProgressBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "Settings/CaptionSettingsBody.h"
#include "Settings/CaptionSettingsPreview.h"
#include "Settings/CaptionSettingsView.h"
#include "Captions/LiveCaptionController.h"
#include "Design/WelmButton.h"
#include "Design/WelmText.h"
#include "ScriptedSpeechBackend.h"

namespace welm {
namespace {

// Runs the event loop until `done` or two seconds pass.
template <class F>
bool spinUntil(F done) {
  // 400 rounds of 5 ms make the two seconds; time spent in the events themselves comes on top.
  for (int i = 0; i < 400 && !done(); ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Asked once more, so that a condition met in the last round still counts.
  return done();
}

// Reads the identifier kept as each entry's data, in the order of the list, which is what a pick
// hands to onLocale.
std::vector<std::string> entryIds(const QComboBox& picker) {
  std::vector<std::string> ids;
  for (int i = 0; i < picker.count(); ++i) ids.push_back(picker.itemData(i).toString().toStdString());
  return ids;
}

QStringList entryLabels(const QComboBox& picker) {
  QStringList labels;
  for (int i = 0; i < picker.count(); ++i) labels << picker.itemText(i);
  return labels;
}

// Tells whether the body has hidden the widget itself; isVisible() would be false throughout, as
// the tests do not show the window.
bool shown(const QWidget* widget) { return !widget->isHidden(); }

// The actions of a snapshot, counted.
struct Calls {
  std::vector<bool> enabled;
  std::vector<std::string> locales;
  int downloads = 0;

  // The callbacks point at this object, so it has to stay in place for as long as a body may run
  // them.
  void wire(CaptionSettingsSnapshot& s) {
    s.onEnabled = [this](bool on) { enabled.push_back(on); };
    s.onLocale = [this](std::string identifier) { locales.push_back(std::move(identifier)); };
    s.onDownload = [this] { ++downloads; };
  }
};

TEST(CaptionSettingsBody, TheModelRowShowsOneLineAndAFailureBelowIt) {
  const std::string noModel = "한국어는 이 컴퓨터에서 자막을 만들 수 없어요";
  const struct {
    const char* name;
    std::optional<double> fraction;
    bool needsDownload;
    std::optional<std::string> failure;
    bool progress, needed, ready;
    QString progressText;
    std::optional<std::string> unsupported = std::nullopt;
    // By default a failure is expected to show whenever there is one; a case overrides this where
    // the failure repeats the line about the unsupported language.
    bool failureShown = failure.has_value();
  } cases[] = {
      {"downloading", 0.5, true, std::nullopt, true, false, false, QStringLiteral("모델 받는 중 50%")},
      {"downloading, failed before", 0.125, false, "언어 모델을 받지 못했어요", true, false, false,
       QStringLiteral("모델 받는 중 13%")},
      {"needs a model", std::nullopt, true, std::nullopt, false, true, false, {}},
      {"needs a model after a failure", std::nullopt, true, "언어 모델을 받지 못했어요", false, true, false, {}},
      {"ready", std::nullopt, false, std::nullopt, false, false, true, {}},
      {"ready with a caption failure", std::nullopt, false, "자막을 만들지 못했어요", false, false, true, {}},
      // No download button for a language that has no model to get here.
      {"a language without a model here", std::nullopt, false, std::nullopt, false, false, false, {}, noModel},
      {"its failed start says the same once", std::nullopt, false, noModel, false, false, false, {}, noModel, false},
      {"another failure stays", std::nullopt, false, "자막을 만들지 못했어요", false, false, false, {}, noModel, true},
  };
  CaptionSettingsBody body;  // one body through every case: updated in place
  // A download under way wins over needsDownload: the first case sets both and expects the
  // progress line alone. The order of the cases matters too, since a row left over from the case
  // before would show up here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CaptionSettingsSnapshot s;
    s.localeIdentifier = "ko-KR";
    s.supported = {"ko-KR"};
    s.downloadFraction = c.fraction;
    s.needsDownload = c.needsDownload;
    s.failure = c.failure;
    s.unsupported = c.unsupported;
    body.apply(s);
    EXPECT_EQ(shown(body.progressLine()), c.progress);
    EXPECT_EQ(shown(body.neededText()), c.needed);
    // The button belongs to the line that asks for a model, so the two show and hide together.
    EXPECT_EQ(shown(body.downloadButton()), c.needed);
    EXPECT_EQ(shown(body.readyText()), c.ready);
    // The failure has its own line below the model row and can show beside the progress, the
    // request or the ready text.
    EXPECT_EQ(shown(body.failureText()), c.failureShown);
    EXPECT_EQ(shown(body.unsupportedText()), c.unsupported.has_value());
    if (c.unsupported) {
      EXPECT_EQ(body.unsupportedText()->text().toStdString(), *c.unsupported);
    }
    // The text is set even where the line is hidden as a repeat, so this holds for each case with
    // a failure.
    if (c.failure) {
      EXPECT_EQ(body.failureText()->text().toStdString(), *c.failure);
    }
    if (c.progress) {
      EXPECT_EQ(body.progressText()->text(), c.progressText);
      // The bar counts in thousandths: 0.125 gives 125, while the text rounds 12.5 up to 13%.
      EXPECT_EQ(body.progressBar()->value(), static_cast<int>(std::lround(*c.fraction * 1000)));
    }
  }
  // Fixed wording and colours do not depend on the case, so they are read once, from widgets that
  // may be hidden by now.
  EXPECT_EQ(body.neededText()->text(), QStringLiteral("언어 모델을 받아야 해요"));
  EXPECT_EQ(body.neededText()->colour(), WelmColor::amber());
  EXPECT_EQ(body.downloadButton()->label().title, QStringLiteral("모델 받기"));
  EXPECT_EQ(body.readyText()->text(), QStringLiteral("쓸 준비가 됐어요"));
  EXPECT_EQ(body.failureText()->colour(), WelmColor::amber());
  EXPECT_EQ(body.progressBar()->minimumWidth(), CaptionSettingsBody::kProgressWidth);
  EXPECT_EQ(body.progressBar()->maximumWidth(), CaptionSettingsBody::kProgressWidth);
}

TEST(CaptionSettingsBody, ThePickerListsTheLanguagesInDisplayOrderWithTheirIdsAndShowsNoMissingChoice) {
  CaptionSettingsBody body;
  Calls calls;
  CaptionSettingsSnapshot s;
  calls.wire(s);
  s.enabled = true;
  // Given out of order and with "zh-cn" in lower case: the picker must sort the entries and bring
  // the identifier to the form "zh-CN", or the stored choice would not be found.
  s.supported = {"fr-FR", "zh-cn", "ko-KR", "en-GB", "de-DE"};
  s.localeIdentifier = "zh-CN";
  body.apply(s);
  QComboBox& picker = *body.picker();
  EXPECT_LE(picker.maximumWidth(), 240);
  EXPECT_EQ(entryIds(picker), (std::vector<std::string>{"ko-KR", "zh-CN", "de-DE", "en-GB", "fr-FR"}));
  EXPECT_EQ(entryLabels(picker), (QStringList{"한국어", "중국어 (간체)", "독일어", "영어 (영국)", "프랑스어"}));
  // The chosen "zh-CN" stands second, after Korean.
  EXPECT_EQ(picker.currentIndex(), 1);
  EXPECT_TRUE(body.enabledToggle()->isChecked());

  // A choice the list lacks: no entry shows, and nothing is written back.
  s.localeIdentifier = "sv-SE";
  body.apply(s);
  // An index of -1 leaves the picker blank. Falling back to the first entry would show a language
  // the user did not choose.
  EXPECT_EQ(picker.currentIndex(), -1);
  EXPECT_EQ(picker.currentText(), QString());
  EXPECT_TRUE(calls.locales.empty());

  // The user's pick of another entry runs onLocale with its id; picking the current one does not.
  s.localeIdentifier = "ko-KR";
  body.apply(s);
  // Qt sends activated even when the user picks the entry that is already current, so the body has
  // to compare before it reports.
  emit picker.activated(0);
  EXPECT_TRUE(calls.locales.empty());
  // Setting the index does not send activated, so the test does both steps of a real pick: the
  // index changes, then the signal follows.
  picker.setCurrentIndex(4);
  emit picker.activated(4);
  EXPECT_EQ(calls.locales, std::vector<std::string>{"fr-FR"});
}

TEST(CaptionSettingsBody, SnapshotsNeverRunTheActionsButTheUsersClicksDo) {
  CaptionSettingsBody body;
  Calls calls;
  // Redraws that flip every value: the switch, the list, the choice, the model row.
  for (int i = 0; i < 6; ++i) {
    CaptionSettingsSnapshot s;
    calls.wire(s);
    // The periods of two and three mix the states: round 0 has a choice the list lacks, round 3
    // has one it holds. Round 5 ends with the switch off and a model needed, which the clicks
    // below start from.
    s.enabled = i % 2 == 0;
    s.supported = i % 3 == 0 ? std::vector<std::string>{"en-US"} : std::vector<std::string>{"ko-KR", "ja-JP", "en-US"};
    s.localeIdentifier = i % 2 == 0 ? "ja-JP" : "en-US";
    s.needsDownload = i % 2 == 1;
    // One round in the middle shows the progress line, so the model row also passes through that
    // state.
    if (i == 4) s.downloadFraction = 0.3;
    body.apply(s);
  }
  // Checked after the last redraw, so one stray call in the six rounds is enough to fail.
  EXPECT_TRUE(calls.enabled.empty());
  EXPECT_TRUE(calls.locales.empty());
  EXPECT_EQ(calls.downloads, 0);

  body.enabledToggle()->click();  // was off
  // The last snapshot has needsDownload set and no fraction, so the button is on show and the
  // click is one a user could make.
  body.downloadButton()->click();
  EXPECT_EQ(calls.enabled, std::vector<bool>{true});
  EXPECT_EQ(calls.downloads, 1);
}

TEST(CaptionSettingsPreview, DrawsTheTabSwitchedOnWithTheGivenChoice) {
  const struct {
    std::vector<std::string> supported;
    std::string selected;
    bool needsDownload;
    QString shownLabel;
  } cases[] = {
      {{"ko-KR", "en-US", "ja-JP", "zh-CN", "yue-CN", "es-ES", "fr-FR", "de-DE"}, "ko-KR", false, "한국어"},
      {{"ko-KR", "en-US", "ja-JP", "zh-CN"}, "ja-JP", true, "일본어"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    // The third argument decides between the two states of the model row: a request with its
    // button, or the ready text.
    CaptionSettingsPreview preview(c.supported, c.selected, c.needsDownload);
    EXPECT_EQ(preview.size(), QSize(500, 380));
    const CaptionSettingsBody& body = *preview.body();
    EXPECT_TRUE(body.enabledToggle()->isChecked());
    // Each given language gets an entry, with none dropped or merged.
    EXPECT_EQ(body.picker()->count(), static_cast<int>(c.supported.size()));
    EXPECT_EQ(body.picker()->currentText(), c.shownLabel);
    EXPECT_EQ(shown(body.neededText()), c.needsDownload);
    EXPECT_EQ(shown(body.downloadButton()), c.needsDownload);
    EXPECT_EQ(shown(body.readyText()), !c.needsDownload);
    EXPECT_FALSE(shown(body.progressLine()));
    EXPECT_FALSE(shown(body.failureText()));
  }
}

// The tab over a real caption controller with a scripted speech engine and private defaults.
class CaptionSettingsViewTest : public ::testing::Test {
 protected:
  // The user chose `storedLocale` before (so no first-run pick replaces it).
  std::unique_ptr<LiveCaptionController> make(const std::string& storedLocale, bool enabled = true) {
    // Writes the choice before CaptionSettings opens the same path, so the controller finds it as
    // if left by an earlier run.
    const UserDefaults stored(defaultsPath());
    stored.setValue(CaptionSettings::localeKey, QString::fromStdString(storedLocale));
    stored.setValue(CaptionSettings::enabledKey, enabled);
    auto settings = std::make_unique<CaptionSettings>(UserDefaults(defaultsPath()));
    return std::make_unique<LiveCaptionController>(nullptr, backend_, std::move(settings));
  }
  std::unique_ptr<CaptionSettingsView> view(LiveCaptionController& captions) {
    // recording_ is read when the tab asks, not when the tab is built, so a test can set it at a
    // later point.
    return std::make_unique<CaptionSettingsView>(captions, [this] { return recording_; });
  }
  // Opens the path anew for each read, so the tests look at what was stored and not at what the
  // controller remembers.
  QVariant storedValue(const char* key) const { return UserDefaults(defaultsPath()).value(key); }
  QString defaultsPath() const { return dir_.filePath(QStringLiteral("Welm.conf")); }

  // The fixture is made anew for each test, so each starts with an empty folder and no stored
  // choice.
  QTemporaryDir dir_;
  std::shared_ptr<test::ScriptedSpeechBackend> backend_ = std::make_shared<test::ScriptedSpeechBackend>();
  bool recording_ = false;
};

TEST_F(CaptionSettingsViewTest, AStoredLanguageWithoutAModelHereFallsBackToEnglishWithoutADownload) {
  // The speech engine offers English alone, as here; the user chose Korean before.
  auto captions = make("ko-KR");
  auto tab = view(*captions);
  CaptionSettingsBody& body = *tab->body();
  // Before the lists are known: the chosen language alone, and no model asked for.
  EXPECT_EQ(entryIds(*body.picker()), std::vector<std::string>{"ko-KR"});
  EXPECT_TRUE(shown(body.readyText()));

  // Appearing asks the engine for its languages; the answer comes later, hence the wait.
  tab->appear();
  ASSERT_TRUE(spinUntil([&] { return !captions->supportedLocales().empty(); }));
  EXPECT_EQ(entryLabels(*body.picker()), QStringList{"영어 (미국)"});
  EXPECT_EQ(body.picker()->currentText(), QStringLiteral("영어 (미국)"));
  // The fallback is stored as well, not just shown: ko-KR is not in the engine's list, so en-US
  // replaces it.
  EXPECT_EQ(storedValue(CaptionSettings::localeKey).toString(), QStringLiteral("en-US"));
  EXPECT_FALSE(shown(body.downloadButton()));
  EXPECT_FALSE(shown(body.unsupportedText()));
  EXPECT_TRUE(shown(body.readyText()));
}

TEST_F(CaptionSettingsViewTest, AFreshSettingsFolderShowsEnglishAndCaptionsTheFirstRecording) {
  // Made without make(), which would store a language and so hide the first-run choice under test.
  auto captions = std::make_unique<LiveCaptionController>(
      nullptr, backend_, std::make_unique<CaptionSettings>(UserDefaults(defaultsPath())));
  auto tab = view(*captions);
  CaptionSettingsBody& body = *tab->body();
  EXPECT_EQ(body.picker()->currentText(), QStringLiteral("영어 (미국)")) << "before the lists are known";
  captions->refreshLocales();  // at launch
  ASSERT_TRUE(spinUntil([&] { return !captions->supportedLocales().empty(); }));
  EXPECT_EQ(body.picker()->currentText(), QStringLiteral("영어 (미국)"));
  EXPECT_TRUE(shown(body.readyText()));

  captions->recordingWillStart();
  captions->recordingStarted();
  // Starting is asynchronous: the wait is for the engine and for at least two recognizers.
  ASSERT_TRUE(spinUntil([&] { return captions->hasEngine() && backend_->made() >= 2; }));
  EXPECT_FALSE(captions->failure());
  // Ends the recording before the tab and the controller are destroyed.
  captions->recordingStopped();
}

TEST_F(CaptionSettingsViewTest, TheSwitchStoresAndStartsOrStopsOnlyDuringARecording) {
  const struct {
    const char* name;
    bool recording;
    bool enabledBefore;
    bool runningBefore;
    bool runningAfter;
  } cases[] = {
      {"off while recording stops at once", true, true, true, false},
      {"on while recording starts", true, false, false, true},
      {"on while idle only stores", false, false, false, false},
      {"off while idle only stores", false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto captions = make("en-US", c.enabledBefore);
    // Set before the click, because the toggle asks it to decide whether to start or stop, or only
    // to store.
    recording_ = c.recording;
    if (c.runningBefore) captions->start();
    ASSERT_EQ(captions->isRunning(), c.runningBefore);
    // Declared after the controller it refers to, so it is destroyed first at the end of each
    // round.
    auto tab = view(*captions);
    QCheckBox& toggle = *tab->body()->enabledToggle();
    ASSERT_EQ(toggle.isChecked(), c.enabledBefore);
    toggle.click();
    // The setting, the stored value and the switch must agree in all four cases; only the running
    // state depends on the recording.
    EXPECT_EQ(captions->settings().enabled(), !c.enabledBefore);
    EXPECT_EQ(storedValue(CaptionSettings::enabledKey).toBool(), !c.enabledBefore);
    EXPECT_EQ(toggle.isChecked(), !c.enabledBefore);
    EXPECT_EQ(captions->isRunning(), c.runningAfter);
    EXPECT_EQ(captions->hasEngine(), c.runningAfter);
  }
}

TEST_F(CaptionSettingsViewTest, PickingAnotherLanguageStoresItAndLeavesTheRunningCaptionsAlone) {
  backend_->supported = {"en-US", "ja-JP"};
  auto captions = make("en-US");
  recording_ = true;
  captions->start();
  // Waits until both recognizers exist; otherwise one that came late would look like a restart in
  // the last check.
  ASSERT_TRUE(spinUntil([&] { return backend_->made() == 2; }));
  auto tab = view(*captions);
  tab->appear();
  QComboBox& picker = *tab->body()->picker();
  ASSERT_TRUE(spinUntil([&] { return picker.count() == 2; }));
  EXPECT_EQ(entryIds(picker), (std::vector<std::string>{"en-US", "ja-JP"}));

  // Sends the signal without moving the index, so the index found below comes from the redraw
  // after the choice was stored.
  emit picker.activated(1);
  EXPECT_EQ(captions->settings().localeIdentifier(), "ja-JP");
  EXPECT_EQ(storedValue(CaptionSettings::localeKey).toString(), QStringLiteral("ja-JP"));
  EXPECT_EQ(picker.currentIndex(), 1);
  EXPECT_TRUE(captions->isRunning());
  // Gives a queued restart the chance to run before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(backend_->made(), 2);  // no new recognizers
}

TEST_F(CaptionSettingsViewTest, RedrawsFromTheControllerNeverRunTheTabsActions) {
  // Captions switched off during a recording, the engine offering English alone.
  auto captions = make("en-US", false);
  recording_ = true;
  auto tab = view(*captions);
  tab->appear();  // the list changes under the picker: nothing may be written back
  ASSERT_TRUE(spinUntil([&] { return !captions->supportedLocales().empty(); }));
  // The one entry of the list is the stored language, so it is selected without a fallback.
  EXPECT_EQ(tab->body()->picker()->currentIndex(), 0);
  EXPECT_EQ(storedValue(CaptionSettings::localeKey).toString(), QStringLiteral("en-US"));
  // Changes from elsewhere redraw the tab: the switch follows without starting anything.
  captions->settings().setEnabled(true);
  // recording_ is true here, so a redraw that ran the toggle's action would start captions; the
  // next line shows that it does not.
  EXPECT_TRUE(tab->body()->enabledToggle()->isChecked());
  EXPECT_FALSE(captions->isRunning());
  captions->settings().setLocaleIdentifier("ja-JP");
  // The list holds en-US alone, so ja-JP has no entry. Unlike when the list first loads, the
  // choice is not replaced, and the stored value checked below is still ja-JP.
  EXPECT_EQ(tab->body()->picker()->currentIndex(), -1);
  captions->settings().setEnabled(false);
  EXPECT_FALSE(tab->body()->enabledToggle()->isChecked());
  EXPECT_EQ(storedValue(CaptionSettings::localeKey).toString(), QStringLiteral("ja-JP"));
  // No recognizer was made over the whole test, so captions did not start even for a moment
  // between the checks.
  EXPECT_EQ(backend_->made(), 0);
}

}  // namespace
}  // namespace welm
