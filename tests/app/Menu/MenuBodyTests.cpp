/*
 * Drives the tray menu's body with snapshots and checks what it shows, announces and triggers.
 * Each test starts from the same idle inputs, changes what it needs, turns them into a snapshot
 * and hands that to a body, new or already in use. Widgets are looked up by object name, so the
 * names are part of what the tests depend on. Much of the checking is about reuse: later snapshots
 * have to update the existing widgets without leaving traces of earlier ones, and level updates
 * may not add or remove any.
 */
#include <QApplication>
#include <QChildEvent>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "Design/WelmAppearance.h"
#include "Design/WelmButton.h"
#include "Design/WelmCard.h"
#include "Design/WelmColor.h"
#include "Design/WelmLevelMeter.h"
#include "Design/WelmPrimaryButtonStyle.h"
#include "Design/WelmStatusRow.h"
#include "Design/WelmText.h"
#include "KVZCore/Design/DesignTokens.h"
#include "Menu/MenuBody.h"
#include "Menu/MenuPlainButton.h"
#include "Menu/MenuProgressBar.h"
#include "Menu/MenuSnapshotMaker.h"
#include "Render/RenderUICLI.h"

namespace welm {
namespace {

using kvz::MeetingJob;
using kvz::Permission;

// Every named block whose visibility a stage decides.
const char* const kBlocks[] = {
    "headerLiveDot", "accountRow",  "signInCard",     "onboardingCard", "timer",         "recordButton",
    "currentMeeting", "meters",     "captionRow",     "silenceCard",    "statusCard",    "statusProgress",
    "statusActions", "openNoteButton", "retryButton", "subscriptionButton", "dismissJobButton", "fixIts",
    "moreFixItsButton", "flashCard", "recentDivider", "recentNotes",    "recentEmpty",   "recentNote0",
    "updateCard",    "checkingUpdatesText", "signInLine", "recentEmptyHint"};
// Drawn in every stage.
const char* const kAlways[] = {"header", "footerDivider", "footer", "versionText", "quitButton"};

kvz::NoteSummary note(const char* id, const char* title) {
  kvz::NoteSummary summary;
  summary.id = id;
  summary.title = title;
  return summary;
}

// The starting point for the cases: onboarded, signed in, nothing running, one note. The number of
// notes and the list of notes are separate inputs, so a test that wants more rows has to change
// both; setting the number to 0 is enough to make the rows disappear.
MenuSnapshotInputs idleInputs() {
  MenuSnapshotInputs inputs;
  inputs.menu.onboardingComplete = true;
  inputs.menu.signedIn = true;
  inputs.menu.permissions = {Permission::granted, Permission::granted, Permission::granted,
                             Permission::granted, false};
  inputs.menu.recentNoteCount = 1;
  inputs.recentNotes = {note("n1", "주간 회의")};
  inputs.accountLabel = "a@example.com";
  inputs.versionText = "버전 1.0.3 (2)";
  inputs.captionsSupported = true;
  return inputs;
}

MenuSnapshot snapshotOf(const MenuSnapshotInputs& inputs) { return makeMenuSnapshot(inputs); }

// Returns the names of the stage-dependent blocks that are shown, so a case compares the whole set
// and an unexpected block fails as well as a missing one. isVisibleTo() asks whether a block would
// show if the body did, which gives an answer for a body that was never put on screen.
std::set<std::string> visibleBlocks(const MenuBody& body) {
  std::set<std::string> shown;
  for (const char* name : kBlocks) {
    const auto* block = body.findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(block, nullptr) << name;
    if (block && block->isVisibleTo(&body)) shown.insert(name);
  }
  // Checked on each call but kept out of the result, so the cases need not list these blocks.
  for (const char* name : kAlways) {
    const auto* block = body.findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_TRUE(block && block->isVisibleTo(&body)) << name;
  }
  return shown;
}

template <class Widget = QWidget>
Widget* block(const MenuBody& body, const char* name) {
  // The type takes part in the search: a widget with the right name but another class is not found
  // and fails the expectation.
  auto* widget = body.findChild<Widget*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

TEST(MenuBody, EachStageShowsItsBlocks) {
  struct Case {
    const char* name;
    std::function<void(MenuSnapshotInputs&)> change;
    std::set<std::string> shown;
  };
  const std::set<std::string> idleNotes = {"accountRow", "recordButton", "statusCard", "recentDivider", "recentNotes",
                                           "recentNote0"};
  // Takes the base set by value, so idleNotes stays as it is and each case gets its own altered
  // copy.
  const auto with = [](std::set<std::string> base, std::initializer_list<std::string> more) {
    base.insert(more);
    return base;
  };
  const auto without = [](std::set<std::string> base, std::initializer_list<std::string> less) {
    for (const auto& name : less) base.erase(name);
    return base;
  };
  const Case cases[] = {
      {"signed out: sign-in card, no record button, no status card",
       [](MenuSnapshotInputs& i) { i.menu.signedIn = false; },
       {"signInCard", "recentDivider", "recentNotes", "recentNote0"}},
      {"onboarding while signed in: account row and the card alone",
       [](MenuSnapshotInputs& i) { i.menu.onboardingComplete = false; },
       {"accountRow", "onboardingCard"}},
      {"onboarding while signed out: the card alone",
       [](MenuSnapshotInputs& i) {
         // Onboarding comes before signing in: with both open, the sign-in card stays hidden and
         // the onboarding card stands alone.
         i.menu.onboardingComplete = false;
         i.menu.signedIn = false;
       },
       {"onboardingCard"}},
      {"idle with notes", [](MenuSnapshotInputs&) {}, idleNotes},
      {"idle without notes: the empty hint replaces the rows",
       [](MenuSnapshotInputs& i) { i.menu.recentNoteCount = 0; },
       with(without(idleNotes, {"recentNote0"}), {"recentEmpty", "recentEmptyHint"})},
      {"idle after a failed load: the failure line without the empty account's hint",
       [](MenuSnapshotInputs& i) {
         i.menu.recentNoteCount = 0;
         // Tells a failed load apart from an account without notes. Both have a count of 0, but
         // the hint shows only for the second.
         i.menu.recentNotesFailed = true;
       },
       with(without(idleNotes, {"recentNote0"}), {"recentEmpty"})},
      {"idle with a calendar meeting now",
       [](MenuSnapshotInputs& i) { i.currentMeetingPlatform = kvz::MeetingPlatform::meet; },
       with(idleNotes, {"currentMeeting"})},
      {"idle with a pending upload: retry",
       [](MenuSnapshotInputs& i) { i.menu.queuedCount = 2; },
       with(idleNotes, {"statusActions", "retryButton"})},
      {"recording: timer, meters with captions, live dots; no meeting line",
       [](MenuSnapshotInputs& i) {
         // The calendar meeting is set on purpose: while recording, its line must not appear,
         // although the idle stage above shows it for the same input.
         i.menu.isRecording = true;
         i.currentMeetingPlatform = kvz::MeetingPlatform::meet;
       },
       with(idleNotes, {"headerLiveDot", "timer", "meters", "captionRow"})},
      {"signed out while recording: the recording stage and its stop button stay, with a sign-in line",
       [](MenuSnapshotInputs& i) {
         i.menu.isRecording = true;
         // Signing out in the middle of a recording must not take the stop button away, so the
         // account row goes and a line takes its place rather than the sign-in card.
         i.menu.signedIn = false;
       },
       with(without(idleNotes, {"accountRow"}), {"headerLiveDot", "timer", "meters", "captionRow", "signInLine"})},
      {"recording without captions and with a mic silence warning",
       [](MenuSnapshotInputs& i) {
         i.menu.isRecording = true;
         i.menu.micSilentSeconds = 33;
         // Without captions their row goes, while the meters stay.
         i.captionsSupported = false;
       },
       with(idleNotes, {"headerLiveDot", "timer", "meters", "silenceCard"})},
      {"uploading without a fraction: no bar",
       [](MenuSnapshotInputs& i) { i.menu.job = MeetingJob::uploading(); }, idleNotes},
      {"uploading at 0.426: the bar", [](MenuSnapshotInputs& i) { i.menu.job = MeetingJob::uploading(0.426); },
       with(idleNotes, {"statusProgress"})},
      {"uploading at NaN: no bar",
       [](MenuSnapshotInputs& i) { i.menu.job = MeetingJob::uploading(std::numeric_limits<double>::quiet_NaN()); },
       idleNotes},
      {"uploading at 1.5: the bar", [](MenuSnapshotInputs& i) { i.menu.job = MeetingJob::uploading(1.5); },
       with(idleNotes, {"statusProgress"})},
      {"queued behind billing: subscription help, no retry",
       [](MenuSnapshotInputs& i) { i.menu.job = MeetingJob::queued(1, "quota_exceeded"); },
       with(idleNotes, {"statusActions", "subscriptionButton"})},
      {"processing: the half bar", [](MenuSnapshotInputs& i) { i.menu.job = MeetingJob::processing("r", "summarizing"); },
       with(idleNotes, {"statusProgress"})},
      {"note ready: open and dismiss",
       [](MenuSnapshotInputs& i) { i.menu.job = MeetingJob::ready("n9", "주간"); },
       with(idleNotes, {"statusActions", "openNoteButton", "dismissJobButton"})},
      {"note failed and retryable: retry and dismiss",
       [](MenuSnapshotInputs& i) { i.menu.job = MeetingJob::failed(std::nullopt, true); },
       with(idleNotes, {"statusActions", "retryButton", "dismissJobButton"})},
      {"one fix-it: the card alone",
       [](MenuSnapshotInputs& i) { i.menu.permissions.notifications = Permission::denied; },
       with(idleNotes, {"fixIts"})},
      {"three fix-its: the card and the more row",
       [](MenuSnapshotInputs& i) {
         // One problem gets the card and the other two share the extra row, so the set of blocks
         // is the same for two problems as for three.
         i.menu.permissions.microphone = Permission::denied;
         i.menu.permissions.notifications = Permission::denied;
         i.menu.permissions.systemAudio = Permission::denied;
       },
       with(idleNotes, {"fixIts", "moreFixItsButton"})},
      {"update, flash, checking for updates",
       [](MenuSnapshotInputs& i) {
         i.availableVersion = "1.0.4";
         i.flash = "복구했어요";
         // The text about checking for updates shows while a new check is not possible,
         // independent of the update card and the flash message.
         i.canCheckForUpdates = false;
       },
       with(idleNotes, {"updateCard", "flashCard", "checkingUpdatesText"})},
  };
  // One body through every case, as the popover sees them: the blocks follow each new snapshot.
  MenuBody body;
  for (const Case& c : cases) {
    MenuSnapshotInputs inputs = idleInputs();
    c.change(inputs);
    // The body still carries the previous case, so a block that is not hidden again shows up here.
    // The fresh body below rules out the opposite: a block that is right only because of an
    // earlier snapshot.
    body.setSnapshot(snapshotOf(inputs));
    EXPECT_EQ(visibleBlocks(body), c.shown) << c.name;
    EXPECT_EQ(visibleBlocks(MenuBody(snapshotOf(inputs))), c.shown) << c.name << " (fresh body)";
  }
}

TEST(MenuBody, BarsAndSilenceFollowTheirValues) {
  MenuSnapshotInputs inputs = idleInputs();
  // 0.426 is announced as 42 percent: the fraction is cut off, not rounded to 43, while the bar
  // keeps the exact value.
  inputs.menu.job = MeetingJob::uploading(0.426);
  MenuBody body(snapshotOf(inputs));
  auto* bar = block<MenuProgressBar>(body, "statusProgress");
  EXPECT_DOUBLE_EQ(bar->fraction(), 0.426);
  EXPECT_EQ(bar->accessibleName(), QStringLiteral("올리는 중"));
  EXPECT_EQ(bar->accessibleDescription(), QStringLiteral("42퍼센트"));
  // A fraction above 1 is limited to 1.0, for the bar and for the spoken text alike.
  inputs.menu.job = MeetingJob::uploading(1.5);
  body.setSnapshot(snapshotOf(inputs));
  EXPECT_DOUBLE_EQ(bar->fraction(), 1.0);
  EXPECT_EQ(bar->accessibleDescription(), QStringLiteral("100퍼센트"));
  // Processing has no measured progress, so the bar stands at a fixed half.
  inputs.menu.job = MeetingJob::processing("r");
  body.setSnapshot(snapshotOf(inputs));
  EXPECT_DOUBLE_EQ(bar->fraction(), 0.5);
  EXPECT_EQ(bar->tint(), WelmColor::signal());

  // The job is cleared before recording starts, so what follows depends on the silence counters
  // alone.
  inputs.menu.job.reset();
  inputs.menu.isRecording = true;
  inputs.menu.micSilentSeconds = 33;
  body.setSnapshot(snapshotOf(inputs));
  // Looked up once and read again after the next snapshot, so the card has to change the text of
  // this row rather than build a new one.
  auto* silence = block<WelmCard>(body, "silenceCard")->findChild<WelmStatusRow*>();
  EXPECT_EQ(silence->content().title, QStringLiteral("내 소리가 들리지 않아요"));
  // Only the microphone's meter reads silent.
  EXPECT_EQ(block(body, "micMeter")->accessibleDescription(), QStringLiteral("소리 없음"));
  EXPECT_NE(block(body, "systemMeter")->accessibleDescription(), QStringLiteral("소리 없음"));
  // One counter goes back to 0 as the other rises: the same card now speaks of the other side's
  // sound.
  inputs.menu.micSilentSeconds = 0;
  inputs.menu.systemSilentSeconds = 41;
  body.setSnapshot(snapshotOf(inputs));
  EXPECT_EQ(silence->content().title, QStringLiteral("상대 소리가 들리지 않아요"));
}

TEST(MenuBody, TheUpdateCardShowsTheRunningUpdateInsteadOfItsButton) {
  MenuSnapshotInputs inputs = idleInputs();
  inputs.availableVersion = "1.0.4";
  MenuSnapshot snapshot = snapshotOf(inputs);
  int checks = 0;
  // Callbacks are set on the snapshot before the body gets it. The later snapshots in this test
  // carry none, so the button is clicked only here.
  snapshot.onCheckUpdates = [&] { ++checks; };
  MenuBody body(snapshot);
  auto* row = block<WelmCard>(body, "updateCard")->findChild<WelmStatusRow*>();
  EXPECT_EQ(row->content().title, QStringLiteral("새 버전 1.0.4이 나왔어요"));
  EXPECT_EQ(row->content().detail, std::nullopt);
  ASSERT_TRUE(row->actionButton()->isVisibleTo(&body));
  row->actionButton()->click();
  EXPECT_EQ(checks, 1);

  for (const char* line : {"업데이트를 받는 중이에요 (42%)", "녹음이 끝나면 업데이트를 설치해요"}) {
    SCOPED_TRACE(line);
    // Progress text alone turns the card around: it becomes the detail line and the button hides,
    // while the title with the version stays.
    inputs.updateProgress = line;
    body.setSnapshot(snapshotOf(inputs));
    EXPECT_TRUE(block(body, "updateCard")->isVisibleTo(&body));
    EXPECT_EQ(row->content().title, QStringLiteral("새 버전 1.0.4이 나왔어요"));
    EXPECT_EQ(row->content().detail, QString::fromUtf8(line));
    EXPECT_FALSE(row->actionButton()->isVisibleTo(&body));
  }
  // Without progress the button has to come back, so hiding it cannot be a one-way step.
  inputs.updateProgress.reset();
  body.setSnapshot(snapshotOf(inputs));
  EXPECT_EQ(row->content().detail, std::nullopt);
  EXPECT_TRUE(row->actionButton()->isVisibleTo(&body));
}

TEST(MenuBody, FixItsShowTheFirstAsACardAndCountTheRest) {
  MenuSnapshotInputs inputs = idleInputs();
  // Three denied permissions: the microphone comes first and gets the card, and the row below
  // counts the remaining 3 - 1 = 2.
  inputs.menu.permissions.microphone = Permission::denied;
  inputs.menu.permissions.notifications = Permission::denied;
  inputs.menu.permissions.systemAudio = Permission::denied;
  MenuSnapshot snapshot = snapshotOf(inputs);
  std::vector<kvz::FixIt> fixed;
  int allPermissions = 0;
  snapshot.onFix = [&](kvz::FixIt fixIt) { fixed.push_back(fixIt); };
  snapshot.onOpenAllPermissions = [&] { ++allPermissions; };
  MenuBody body(snapshot);
  auto* row = block(body, "fixIts")->findChild<WelmStatusRow*>();
  EXPECT_EQ(row->content().title, QStringLiteral("마이크가 꺼져 있어요"));
  auto* more = block<MenuPlainButton>(body, "moreFixItsButton");
  EXPECT_EQ(more->accessibleName(), QStringLiteral("권한 2개 더 확인하기"));
  // The two buttons lead to different places: the card passes on its own fix-it, the row opens the
  // full list without naming one.
  row->actionButton()->click();
  more->click();
  EXPECT_EQ(fixed, std::vector<kvz::FixIt>{kvz::FixIt::microphoneDenied});
  EXPECT_EQ(allPermissions, 1);
}

TEST(MenuBody, RecentNotesShowTitlesAsPlainTextAndOpenByTheirId) {
  MenuSnapshotInputs inputs = idleInputs();
  inputs.menu.recentNoteCount = 6;
  // The first title looks like markup, the second is empty, and there are six notes so that one
  // exceeds the limit of rows.
  inputs.recentNotes = {note("n1", "<b>x</b>"), note("n2", ""), note("n3", "c"), note("n4", "d"),
                        note("n5", "e"),        note("n6", "f")};
  MenuSnapshot snapshot = snapshotOf(inputs);
  std::vector<std::string> opened;
  snapshot.onOpenRecentNote = [&](const std::string& id) { opened.push_back(id); };
  MenuBody body(snapshot);
  auto* first = block<MenuPlainButton>(body, "recentNote0");
  auto* title = first->findChild<WelmText*>();
  EXPECT_EQ(title->text(), QStringLiteral("<b>x</b>"));
  // Drawn as the eight characters, not as a bold "x".
  EXPECT_GT(title->sizeHint().width(), 4 * QFontMetrics(title->textFont()).horizontalAdvance(QLatin1Char('x')));
  EXPECT_EQ(first->accessibleName(), QStringLiteral("회의록 열기, <b>x</b>"));
  auto* untitled = block<MenuPlainButton>(body, "recentNote1");
  EXPECT_EQ(untitled->findChild<WelmText*>()->text(), QStringLiteral("제목 없는 회의"));
  EXPECT_EQ(untitled->accessibleName(), QStringLiteral("회의록 열기, "));
  // At most five rows.
  int rows = 0;
  for (auto* button : body.findChildren<MenuPlainButton*>()) {
    if (button->objectName().startsWith(QStringLiteral("recentNote")) && button->isVisibleTo(&body)) ++rows;
  }
  EXPECT_EQ(rows, 5);
  // Clicked in reverse order, so the ids prove that each row opens its own note and not simply the
  // next one.
  untitled->click();
  first->click();
  EXPECT_EQ(opened, (std::vector<std::string>{"n2", "n1"}));
}

// How often each action fired. The order of the fields is the order of the numbers in the cases
// below: {0, 1, 1, 0, 0} means one quit and one sign-in.
struct KeyCounts {
  int record = 0;
  int quit = 0;
  int signIn = 0;
  int onboarding = 0;
  int openNote = 0;
  friend bool operator==(const KeyCounts&, const KeyCounts&) = default;
};

// GoogleTest finds this function through the type's namespace and uses it to print readable counts
// when a comparison fails. It has to stay in the same namespace as KeyCounts.
void PrintTo(const KeyCounts& c, std::ostream* out) {
  *out << "record " << c.record << " quit " << c.quit << " signIn " << c.signIn << " onboarding " << c.onboarding
       << " openNote " << c.openNote;
}

TEST(MenuBody, KeysFireTheStagesActions) {
  struct Case {
    const char* name;
    std::function<void(MenuSnapshotInputs&)> change;
    KeyCounts expected;  // after Ctrl+R, Ctrl+Q and Return once each
  };
  const Case cases[] = {
      {"signed out: Return signs in, Ctrl+R does nothing", [](MenuSnapshotInputs& i) { i.menu.signedIn = false; },
       {0, 1, 1, 0, 0}},
      {"onboarding: Return starts it", [](MenuSnapshotInputs& i) { i.menu.onboardingComplete = false; },
       {0, 1, 0, 1, 0}},
      {"idle: Ctrl+R records, Return does nothing", [](MenuSnapshotInputs&) {}, {1, 1, 0, 0, 0}},
      {"recording: Ctrl+R stops", [](MenuSnapshotInputs& i) { i.menu.isRecording = true; }, {1, 1, 0, 0, 0}},
      {"signed out while recording: Ctrl+R still stops",
       [](MenuSnapshotInputs& i) {
         i.menu.isRecording = true;
         i.menu.signedIn = false;
       },
       {1, 1, 0, 0, 0}},
      {"note ready, notifications on: Return opens the note",
       [](MenuSnapshotInputs& i) { i.menu.job = MeetingJob::ready("n", "t"); }, {1, 1, 0, 0, 1}},
      {"note ready, notifications off: Return opens the note",
       [](MenuSnapshotInputs& i) {
         i.menu.job = MeetingJob::ready("n", "t");
         // With notifications off the button changes its style, but Return has to open the note in
         // both cases.
         i.menu.permissions.notifications = Permission::denied;
       },
       {1, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    MenuSnapshotInputs inputs = idleInputs();
    c.change(inputs);
    // Declared before the body, since the callbacks hold it by reference and must not outlive it.
    KeyCounts counts;
    MenuSnapshot snapshot = snapshotOf(inputs);
    snapshot.onToggleRecord = [&] { ++counts.record; };
    snapshot.onQuit = [&] { ++counts.quit; };
    snapshot.onSignIn = [&] { ++counts.signIn; };
    snapshot.onOnboarding = [&] { ++counts.onboarding; };
    snapshot.onOpenNote = [&] { ++counts.openNote; };
    MenuBody body(snapshot);
    body.show();
    // Keys reach the body through whichever control has focus.
    auto* target = static_cast<QWidget*>(block(body, "quitButton"));
    QTest::keyClick(target, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(counts, c.expected) << c.name;
  }
}

TEST(MenuBody, OpenNoteButtonIsPrimaryOnlyWhenNoNotificationCanLeadToTheNote) {
  MenuSnapshotInputs inputs = idleInputs();
  inputs.menu.job = MeetingJob::ready("n", "t");
  MenuBody body(snapshotOf(inputs));
  auto* open = block<WelmButton>(body, "openNoteButton");
  // The cast gives null for any other style, so null here means the button is not the primary one.
  // The second check reads the same button after an update, so its style has to change in place.
  EXPECT_EQ(dynamic_cast<const WelmPrimaryButtonStyle*>(&open->buttonStyle()), nullptr);
  inputs.menu.permissions.notifications = Permission::denied;
  body.setSnapshot(snapshotOf(inputs));
  EXPECT_NE(dynamic_cast<const WelmPrimaryButtonStyle*>(&open->buttonStyle()), nullptr);
}

// Counts children added to or removed from any widget it watches.
class ChurnCounter : public QObject {
 public:
  // Watches the root and the descendants it has at this moment. A widget added later is not
  // watched itself, but its arrival is noticed by its parent. The body must therefore be complete
  // before the counter is created.
  explicit ChurnCounter(QWidget& root) {
    root.installEventFilter(this);
    for (QWidget* child : root.findChildren<QWidget*>()) child->installEventFilter(this);
  }
  int changes = 0;

 protected:
  // Returns false, so the events go on to their widgets and the counting does not change how they
  // behave.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
      // The cast is valid for these two event types only. Children that are no widgets, such as
      // layouts, are not counted.
      if (static_cast<QChildEvent*>(event)->child()->isWidgetType()) ++changes;
    }
    return false;
  }
};

TEST(MenuBody, TenSecondsOfLevelsChangeNoWidgetAndKeepFocus) {
  MenuSnapshotInputs inputs = idleInputs();
  inputs.menu.isRecording = true;
  MenuBody body(snapshotOf(inputs));
  body.show();
  QApplication::setActiveWindow(&body);
  // A widget gets the keyboard focus only in the active window, so the test waits for activation
  // before it sets the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&body));
  auto* record = block<WelmButton>(body, "recordButton");
  record->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), record);
  const auto before = body.findChildren<QWidget*>();
  ChurnCounter churn(body);

  // 20 level updates a second for 10 seconds, with the timer ticking and a silence warning coming and going.
  for (int tick = 0; tick < 200; ++tick) {
    inputs.menu.elapsedSeconds = tick / 20.0;
    // The levels run from 0 to 1 in steps of 1/16 and 1/10. Their periods of 17 and 11 ticks share
    // no factor, so the two meters keep meeting in new combinations.
    inputs.micLevel = static_cast<float>((tick % 17) / 16.0);
    inputs.systemLevel = static_cast<float>((tick % 11) / 10.0);
    // Ticks 101 to 149 report silence, so the warning card appears once and goes again: showing it
    // must not create widgets either.
    inputs.menu.systemSilentSeconds = tick > 100 && tick < 150 ? 25 : 0;
    body.setSnapshot(snapshotOf(inputs));
    // Lets layout and other posted events run after each update, so changes that are put off are
    // counted too.
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(churn.changes, 0);
  // Compares pointers in order, so a widget replaced by an equal one would be noticed.
  EXPECT_EQ(body.findChildren<QWidget*>(), before);
  EXPECT_EQ(QApplication::focusWidget(), record);
  // The last tick is 199 / 20 = 9.95 seconds and shows as ten, so the timer does not cut off the
  // fraction.
  EXPECT_EQ(block<WelmText>(body, "timer")->text(), QStringLiteral("00:00:10"));
}

TEST(MenuBody, AppearanceSwitchRepaintsWithTheOtherColours) {
  MenuSnapshotInputs inputs = idleInputs();
  MenuBody body(snapshotOf(inputs));
  const auto card = [](bool dark) { return WelmColor::card().resolve(dark); };
  const auto canvas = [](bool dark) { return WelmColor(kvz::DesignTokens::popoverBackground).resolve(dark); };
  // Counts exact matches only. rgb() leaves transparency out on both sides, so the colours alone
  // decide.
  const auto count = [](const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    }
    return n;
  };
  // The appearance is shared by the whole process, so it is set before each picture and put back
  // to light at the end for the tests that follow.
  WelmAppearance::instance().setDark(false);
  const QImage light = RenderUICLI::renderOffscreen(body, canvas(false)).value().convertToFormat(QImage::Format_ARGB32);
  WelmAppearance::instance().setDark(true);
  // The same body without a new snapshot: the switch alone has to make it draw with the other
  // colours.
  const QImage dark = RenderUICLI::renderOffscreen(body, canvas(true)).value().convertToFormat(QImage::Format_ARGB32);
  WelmAppearance::instance().setDark(false);
  // The picture has two pixels for each unit of width, so the pixel counts below are four times
  // the area.
  ASSERT_EQ(light.width(), 2 * MenuBody::kWidth);
  // The status card's fill is drawn in the light card colour, then in the dark one (a few edge
  // pixels of other colours may blend to either by chance).
  const int lightFill = count(light, card(false));
  const int darkFill = count(dark, card(true));
  EXPECT_GT(lightFill, 1000);
  EXPECT_GT(darkFill, 1000);
  // Less than a twentieth of the fill may have the other colour, which allows for chance matches
  // at edges but not for a card left in the old one.
  EXPECT_LT(count(light, card(true)), lightFill / 20);
  EXPECT_LT(count(dark, card(false)), darkFill / 20);
}

}  // namespace
}  // namespace welm
