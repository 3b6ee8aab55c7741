// The onboarding body over fixture snapshots, offscreen in both appearances: which blocks each
// step shows, the permission row's table, in-place updates and the fit in 460 x 352.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "Design/WelmAppearance.h"
#include "Design/WelmButton.h"
#include "Design/WelmCard.h"
#include "Design/WelmFont.h"
#include "Design/WelmStatusRow.h"
#include "Design/WelmSymbol.h"
#include "Design/WelmText.h"
#include "KVZCore/Menu/MenuCopy.h"
#include "KVZCore/Onboarding/OnboardingCopy.h"
#include "KVZCore/Permissions/PermissionCopy.h"
#include "Onboarding/OnboardingBody.h"
#include "Onboarding/OnboardingDots.h"
#include "Render/OnboardingShots.h"
#include "ServiceGuard.h"

namespace welm {
namespace {

using Step = kvz::OnboardingStep;
using kvz::Permission;

// The fit test crosses these with kStates and the signed-in flag: 7 x 4 x 2 = 56 snapshots in each
// appearance.
const std::array<Step, 7> kSteps{Step::welcome, Step::microphone, Step::systemAudio, Step::notifications,
                                 Step::calendar, Step::signIn, Step::done};
// The in-place test picks from this with i % 4, so a change of size has to be followed there.
const std::array<Permission, 4> kStates{Permission::granted, Permission::denied,
                                           Permission::notDetermined, Permission::unknown};

// A string_view need not end in a null character, so the length is passed along.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// Both appearances; the design system's state is put back afterwards.
class OnboardingBodyTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { WelmAppearance::instance().setDark(GetParam()); }
  // The appearance is one shared object that outlives the test; without this a dark run would leak
  // into whatever runs next.
  void TearDown() override { WelmAppearance::instance().setDark(false); }
};

// Takes the shot's widget over as an OnboardingBody. A shot that makes another type gives null,
// and the widget is then destroyed here.
std::unique_ptr<OnboardingBody> make(const RenderUICLI::Shot& shot) {
  std::unique_ptr<QWidget> widget = shot.make();
  auto* body = dynamic_cast<OnboardingBody*>(widget.get());
  if (!body) return nullptr;
  // Let go only after the cast has succeeded; from here the returned pointer is the sole owner.
  widget.release();
  return std::unique_ptr<OnboardingBody>(body);
}

// What a body shows, as plain values.
struct Shown {
  // Names of the visible blocks in the order of the table in shown(). A one-element list in an
  // expectation therefore also says that the other four are hidden.
  std::vector<QString> blocks;
  QString title;
  QString primary;
  // Has no default value, so code that builds a Shown has to set it, as shown() does.
  bool skip;
  QString dots;  // the dots' accessible name; empty when hidden

  // Compares member by member, so a new field is included by itself; PrintTo has to be extended by
  // hand.
  friend bool operator==(const Shown&, const Shown&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown.
// Without it a failed comparison would not print readable text.
void PrintTo(const Shown& s, std::ostream* os) {
  *os << "{";
  for (const QString& b : s.blocks) *os << b.toStdString() << " ";
  *os << "| " << s.title.toStdString() << " | " << s.primary.toStdString() << " | skip " << s.skip << " | "
      << s.dots.toStdString() << "}";
}

Shown shown(const OnboardingBody& body) {
  Shown s;
  const std::pair<const char*, QWidget*> blocks[] = {
      {"welcome", body.welcomeBlock()}, {"permission", body.permissionBlock()}, {"systemAudio", body.systemAudioBlock()},
      {"signIn", body.signInBlock()},   {"done", body.doneBlock()}};
  for (const auto& [name, widget] : blocks) {
    // These bodies are often never shown on screen, where isVisible() would be false for each
    // child. isVisibleTo() tells whether the block would appear if the body did.
    if (widget->isVisibleTo(&body)) s.blocks.push_back(QString::fromLatin1(name));
  }
  s.title = body.titleText()->text();
  s.primary = body.primaryButton()->label().title;
  s.skip = body.skipButton()->isVisibleTo(&body);
  // Hidden dots give an empty text, the same as the expectation for the welcome and done steps,
  // which lie outside the five counted ones.
  s.dots = body.dots()->isVisibleTo(&body) ? body.dots()->accessibleName() : QString();
  return s;
}

TEST_P(OnboardingBodyTest, TheElevenShotsShowTheirStepsBlocksTextsAndButtons) {
  const QString next = "다음";
  const std::vector<std::pair<std::string, Shown>> expected{
      {"onboarding-1-welcome", {{"welcome"}, "회의를 녹음하면 회의록이 만들어져요", "시작하기", false, ""}},
      {"onboarding-2-microphone", {{"permission"}, "마이크를 허용해 주세요", next, false, "준비 1단계, 모두 5단계"}},
      {"onboarding-2b-microphone-denied", {{"permission"}, "마이크를 허용해 주세요", next, false, "준비 1단계, 모두 5단계"}},
      {"onboarding-2c-no-sound-server", {{"permission"}, "사운드 서버가 필요해요", next, false, "준비 1단계, 모두 5단계"}},
      {"onboarding-3-system-audio", {{"systemAudio"}, "상대 목소리도 같이 담아요", next, true, "준비 2단계, 모두 5단계"}},
      {"onboarding-4-notifications",
       {{"permission"}, "회의록이 준비되면 알려드릴까요", next, true, "준비 3단계, 모두 5단계"}},
      {"onboarding-4b-notifications-denied",
       {{"permission"}, "회의록이 준비되면 알려드릴까요", next, true, "준비 3단계, 모두 5단계"}},
      {"onboarding-5-calendar",
       {{"permission"}, "캘린더 회의도 챙겨드릴까요 (선택)", next, true, "준비 4단계, 모두 5단계"}},
      {"onboarding-6-sign-in", {{"signIn"}, "마지막으로 로그인해 주세요", next, true, "준비 5단계, 모두 5단계"}},
      {"onboarding-6b-sign-in-done", {{"signIn"}, "마지막으로 로그인해 주세요", next, true, "준비 5단계, 모두 5단계"}},
      {"onboarding-7-done", {{"done"}, "준비됐어요", "다 됐어요", false, ""}},
  };
  const auto shots = onboardingShots();
  // Has to stop the test: the loop uses the same index for both lists.
  ASSERT_EQ(shots.size(), expected.size());
  for (std::size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE(shots[i].name);
    EXPECT_EQ(shots[i].name, expected[i].first);
    EXPECT_EQ(shots[i].group, "준비");
    EXPECT_FALSE(shots[i].scrolls);
    auto body = make(shots[i]);
    ASSERT_TRUE(body);
    EXPECT_EQ(shown(*body), expected[i].second);
    // A missing sound server replaces the step's body text, as in shot 2c; the other shots use the
    // text of their step.
    EXPECT_EQ(body->bodyText()->text(), qs(body->snapshot().permissions.soundServerMissing
                                               ? kvz::OnboardingCopy::soundServerBody
                                               : kvz::OnboardingCopy::body(body->snapshot().step)));
    EXPECT_EQ(body->size(), QSize(460, 352));
    // Only the signed-in shot carries an account line with the remaining time.
    const bool accountLine = body->signInBlock()->isVisibleTo(body.get()) && body->snapshot().signedIn;
    // Checks both directions: the named shot has an account line, and no other shot does.
    EXPECT_EQ(accountLine, shots[i].name == "onboarding-6b-sign-in-done");
    if (accountLine) {
      EXPECT_EQ(body->signInRow()->content().title, "jiwoo.kim@example.com");
      EXPECT_EQ(body->signInRow()->content().detail, qs(kvz::MenuCopy::remaining(137)));
      // Once an account is shown, its row takes the place of the sign-in button.
      EXPECT_FALSE(body->signInButton()->isVisibleTo(body.get()));
    }
  }
}

TEST_P(OnboardingBodyTest, StepsWithoutTheirOwnContentShowTheirFixedRows) {
  OnboardingBody body;
  EXPECT_EQ(body.channelsText()->text(), "내 목소리와 상대 목소리를 따로 담아서 누가 말했는지 구분해요.");

  // Only the step is given, so the remaining snapshot fields keep their defaults; this is how the
  // rows look without data.
  body.apply({Step::systemAudio});
  const auto& audio = body.systemAudioRow()->content();
  EXPECT_EQ(audio.symbol, "speaker.wave.2");
  EXPECT_EQ(audio.symbolTint, WelmColor::signalText());
  EXPECT_EQ(audio.title, "따로 묻지 않고 기본 출력의 소리를 담아요");
  EXPECT_EQ(audio.detail, qs(kvz::PermissionCopy::systemAudioDeniedDetail));
  EXPECT_EQ(body.systemSettingsButton()->label().title, "설정 프로그램 열기");
  EXPECT_TRUE(body.systemSettingsButton()->isVisibleTo(&body));
  OnboardingSnapshot noMixer{Step::systemAudio};
  // The system audio button depends on this flag, while the permission row's button depends on
  // canOpenStepSettings.
  noMixer.canOpenSoundSettings = false;
  body.apply(noMixer);
  EXPECT_FALSE(body.systemSettingsButton()->isVisibleTo(&body)) << "no sound settings program: no button";

  body.apply({Step::signIn});
  const auto& signedOut = body.signInRow()->content();
  EXPECT_EQ(signedOut.symbol, "person.crop.circle");
  EXPECT_EQ(signedOut.symbolTint, WelmColor::inkSecondary());
  EXPECT_EQ(signedOut.title, "아직 로그인하지 않았어요");
  // Signed out, the row has no second line at all, which is different from an empty one.
  EXPECT_EQ(signedOut.detail, std::nullopt);
  EXPECT_TRUE(body.signInButton()->isVisibleTo(&body));
  EXPECT_EQ(body.signInButton()->label().title, "로그인 창 열기");

  // An account label is outside text: markup in it stays literal.
  OnboardingSnapshot in{Step::signIn};
  in.signedIn = true;
  in.accountText = "<b>a@example.com</b>";
  body.apply(in);
  EXPECT_EQ(body.signInRow()->content().symbol, "checkmark.circle.fill");
  EXPECT_EQ(body.signInRow()->content().symbolTint, WelmColor::green());
  EXPECT_EQ(body.signInRow()->titleText()->text(), "<b>a@example.com</b>");
  EXPECT_EQ(body.signInRow()->content().detail, std::nullopt);  // no account view yet
  EXPECT_FALSE(body.signInButton()->isVisibleTo(&body));

  body.apply({Step::done});
  EXPECT_EQ(body.doneBlock()->tint(), WelmColor::card());
  EXPECT_EQ(body.doneRow()->content().title, "트레이에서 바로 시작할 수 있어요");
  EXPECT_EQ(body.doneRow()->content().detail, "녹음을 멈추면 회의록이 만들어지고, 다 되면 알려드려요.");

  // Symbols are named by plain strings, so a misspelt one would compile and still match an equally
  // misspelt expectation. This ties the names to symbols that exist.
  for (const char* name : {"bell", "calendar", "speaker.wave.2", "mic", "checkmark.circle.fill", "person.crop.circle"}) {
    EXPECT_TRUE(WelmSymbol::exists(QString::fromLatin1(name))) << name;
  }
}

TEST_P(OnboardingBodyTest, ThePermissionRowFollowsTheStateOfItsStep) {
  // One step with a permission row: its own symbol, and the fix whose text the row shows as detail
  // when the permission is denied.
  struct StepCase {
    Step step;
    QString symbol;
    kvz::FixIt denied;
  };
  const StepCase steps[] = {{Step::microphone, "mic", kvz::FixIt::microphoneDenied},
                            {Step::notifications, "bell", kvz::FixIt::notificationsDenied},
                            {Step::calendar, "calendar", kvz::FixIt::calendarDenied}};
  struct StateCase {
    Permission state;
    // False means the check mark replaces the step's symbol, which happens only for a granted
    // permission.
    bool ownSymbol;
    WelmColor tint;
    QString title;
    bool detail;
    bool asks;  // "허용하기" rather than "설정 프로그램 열기"
  };
  // Denied alone carries a detail line, and notDetermined alone can be asked in place. Unknown
  // gets neither and points to the settings program.
  const StateCase states[] = {
      {Permission::granted, false, WelmColor::green(), "허용했어요", false, false},
      {Permission::denied, true, WelmColor::amber(), "허용되지 않았어요", true, false},
      {Permission::notDetermined, true, WelmColor::inkSecondary(), "아직 묻지 않았어요", false, true},
      {Permission::unknown, true, WelmColor::inkSecondary(), "확인하지 못했어요", false, false},
  };
  OnboardingBody body;
  // 3 steps x 4 states = 12 rounds on one body, so a value left over from the round before would
  // show up as well.
  for (const StepCase& s : steps) {
    for (const StateCase& c : states) {
      SCOPED_TRACE(s.symbol.toStdString() + " " + std::string(kvz::rawValue(c.state)));
      // The conditional below yields the field itself and not a copy, so assigning c.state changes
      // just the grant of this step.
      OnboardingSnapshot snapshot{s.step};
      // Only the step's own grant matters: the others hold the opposite answer.
      snapshot.permissions = {Permission::denied, Permission::denied, Permission::granted,
                              Permission::notDetermined, true};
      (s.step == Step::microphone      ? snapshot.permissions.microphone
       : s.step == Step::notifications ? snapshot.permissions.notifications
                                       : snapshot.permissions.calendar) = c.state;
      body.apply(snapshot);
      const auto& row = body.permissionRow()->content();
      EXPECT_EQ(row.symbol, c.ownSymbol ? s.symbol : "checkmark.circle.fill");
      EXPECT_EQ(row.symbolTint, c.tint);
      EXPECT_EQ(row.title, c.title);
      EXPECT_EQ(row.detail, c.detail ? std::optional(qs(kvz::PermissionCopy::detail(s.denied))) : std::nullopt);
      EXPECT_FALSE(body.permissionRow()->actionButton()->isVisibleTo(&body));  // the row has no own action
      // A granted permission leaves nothing to press; the other three states offer the button
      // while the step's settings can be opened.
      const bool button = c.state != Permission::granted;
      EXPECT_EQ(body.askButton()->isVisibleTo(&body), button);
      if (button) {
        EXPECT_EQ(body.askButton()->label().title, c.asks ? "허용하기" : "설정 프로그램 열기");
      }
      // Without a settings program only the question asked in place stays.
      snapshot.canOpenStepSettings = false;
      body.apply(snapshot);
      // For denied, button is true and asks is false, so the button goes. For notDetermined both
      // are true and it stays.
      EXPECT_EQ(body.askButton()->isVisibleTo(&body), button && c.asks);
    }
  }
}

TEST_P(OnboardingBodyTest, WithoutASoundServerTheMicrophoneStepNamesTheServerAndAsksForNothing) {
  OnboardingSnapshot snapshot{Step::microphone};
  // The microphone is denied as well, to show that the missing server takes precedence over the
  // usual denied texts.
  snapshot.permissions.microphone = Permission::denied;
  snapshot.permissions.soundServerMissing = true;
  snapshot.canOpenStepSettings = false;  // as the controller says: nothing opens a sound server
  OnboardingBody body;
  body.apply(snapshot);
  const auto& row = body.permissionRow()->content();
  EXPECT_EQ(body.titleText()->text(), "사운드 서버가 필요해요");
  EXPECT_EQ(body.bodyText()->text(), qs(kvz::OnboardingCopy::soundServerBody));
  EXPECT_EQ(row.title, "사운드 서버가 꺼져 있어요");
  EXPECT_EQ(row.detail, std::optional(qs(kvz::PermissionCopy::soundServerMissingDetail)));
  EXPECT_FALSE(body.askButton()->isVisibleTo(&body));
  // Each text a person reads here has to name the server and must not speak of allowing something,
  // since no permission would help.
  for (const QString& text : {body.titleText()->text(), body.bodyText()->text(), row.title, *row.detail}) {
    EXPECT_FALSE(text.contains(QStringLiteral("허용"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("사운드 서버"))) << text.toStdString();
  }
}

TEST_P(OnboardingBodyTest, TheDotsCountTheFiveStepsInOrder) {
  OnboardingBody body({Step::calendar});
  OnboardingDots* dots = body.dots();
  EXPECT_EQ(dots->accessibleName(), "준비 4단계, 모두 5단계");
  EXPECT_TRUE(dots->findChildren<QWidget*>().isEmpty());  // one element, no children
  const WelmColor before = WelmColor::ink().opacity(0.35);
  // Calendar is the fourth of five: dots 0 to 2 are behind it, dot 3 is the current one and dot 4
  // is still ahead.
  const std::vector<WelmColor> expected{before, before, before, WelmColor::signal(), WelmColor::line()};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dots->colourOf(i), expected[static_cast<std::size_t>(i)]) << i;
  // Going back has to recolour too: dot 1 was behind the current step and is now ahead of it.
  body.apply({Step::microphone});
  EXPECT_EQ(dots->accessibleName(), "준비 1단계, 모두 5단계");
  EXPECT_EQ(dots->colourOf(0), WelmColor::signal());
  EXPECT_EQ(dots->colourOf(1), WelmColor::line());
  // Welcome is not one of the counted steps, so it has no label.
  EXPECT_EQ(OnboardingDots::label(Step::welcome), "");
}

TEST_P(OnboardingBodyTest, ManySnapshotsUpdateInPlaceAndKeepTheFocus) {
  QWidget window;
  // The window is the parent and deletes the body, so no other owner is needed.
  auto* body = new OnboardingBody({Step::systemAudio}, &window);
  window.show();
  window.activateWindow();
  // A widget reports hasFocus() only in the active window, so the focus checks depend on this
  // wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  body->skipButton()->setFocus();
  ASSERT_TRUE(body->skipButton()->hasFocus());
  // Counts of all descendants, taken before the updates. An apply() that added widgets or layouts
  // would raise them, and one that rebuilt the skip button would lose its focus.
  const auto widgets = body->findChildren<QWidget*>().size();
  const auto layouts = body->findChildren<QLayout*>().size();
  // Steps from system audio to sign-in all show the skip button; grants and the account change.
  const Step steps[] = {Step::systemAudio, Step::notifications, Step::calendar, Step::signIn};
  // The calendar grant changes every fourth round and the sign-in follows i % 3. Round 5, for
  // example, shows the notifications step with both grants denied and nobody signed in.
  for (int i = 0; i < 100; ++i) {
    OnboardingSnapshot snapshot{steps[i % 4]};
    snapshot.permissions.notifications = kStates[static_cast<std::size_t>(i % 4)];
    snapshot.permissions.calendar = kStates[static_cast<std::size_t>((i / 4) % 4)];
    snapshot.signedIn = i % 3 == 0;
    snapshot.accountText = QString("user%1@example.com").arg(i);
    body->apply(snapshot);
  }
  // Lets posted events such as layout requests run before the counts are compared.
  QCoreApplication::processEvents();
  EXPECT_EQ(body->findChildren<QWidget*>().size(), widgets);
  EXPECT_EQ(body->findChildren<QLayout*>().size(), layouts);
  EXPECT_TRUE(body->skipButton()->hasFocus());
}

TEST_P(OnboardingBodyTest, EveryStepInEveryStateFitsTheWindow) {
  // Without Hangul glyphs the measured heights would say nothing about the real texts.
  WELM_REQUIRE_SERVICE(WelmFont::hangulIsCovered(), "no font draws Hangul (fonts-noto-cjk)");
  OnboardingBody body;
  for (Step step : kSteps) {
    for (Permission state : kStates) {
      for (bool signedIn : {false, true}) {
        OnboardingSnapshot snapshot{step};
        snapshot.permissions = {state, state, state, state, true};
        snapshot.signedIn = signedIn;
        // A long address and a remaining time together put the sign-in row under strain when
        // signedIn is true.
        snapshot.accountText = "someone.with.a.rather.long.address@example.com";
        snapshot.minutesText = qs(kvz::MenuCopy::remaining(137));
        body.apply(snapshot);
        EXPECT_LE(body.contentHeight(), 352)
            << kvz::rawValue(step) << " " << kvz::rawValue(state) << " signed in " << signedIn;
        // Shorter content must not shrink the body either: it keeps the full 352.
        EXPECT_EQ(body.height(), 352);
      }
    }
  }
}

TEST_P(OnboardingBodyTest, ContentThatDoesNotFitMakesTheBodyTallerRatherThanClip) {
  OnboardingBody body;
  OnboardingSnapshot tall{Step::signIn};
  tall.signedIn = true;
  // Five characters repeated 80 times make 400, with spaces where the text can wrap, so the row
  // grows in height and not in width.
  tall.accountText = QString(" 긴 이름").repeated(80);
  tall.minutesText = qs(kvz::MenuCopy::remaining(137));
  body.apply(tall);
  EXPECT_GT(body.contentHeight(), 352);
  // Height is the larger of 352 and the content, so here it follows the content exactly.
  EXPECT_EQ(body.height(), body.contentHeight());
  EXPECT_EQ(body.width(), 460);
  body.apply({Step::signIn});
  // The growth is not kept: a snapshot that fits brings the body back to 352.
  EXPECT_EQ(body.height(), 352);
}

TEST_P(OnboardingBodyTest, ReturnPressesThePrimaryButtonAndSpaceTheFocusedOne) {
  struct Counts {
    int ask = 0, settings = 0, signIn = 0, next = 0, finish = 0;
  };
  // Declared before the window, so it outlives the body whose callbacks count into it.
  Counts counts;
  // Gives the snapshot a full set of callbacks, each raising its own counter, so that a press can
  // be traced to the one it reached.
  auto snapshotFor = [&counts](Step step, Permission state) {
    OnboardingSnapshot s{step};
    s.permissions = {state, state, state, state, false};
    s.onAsk = [&counts] { ++counts.ask; };
    s.onOpenSystemSettings = [&counts] { ++counts.settings; };
    s.onSignIn = [&counts] { ++counts.signIn; };
    s.onNext = [&counts] { ++counts.next; };
    s.onFinish = [&counts] { ++counts.finish; };
    return s;
  };
  QWidget window;
  auto* body = new OnboardingBody(snapshotFor(Step::welcome, Permission::unknown), &window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  struct Case {
    Step step;
    // A pointer to the getter and not to a button, because the body exists only once the test
    // runs.
    WelmButton* (OnboardingBody::*focused)() const;  // the button holding the focus
    Qt::Key key;
    // Names the counter that has to go up by one; the sum over all of them shows that no other
    // did.
    int Counts::*expected;
  };
  // Return and Enter lead to next or finish whatever holds the focus, while Space acts on the
  // focused button. Skip has no callback of its own, so Space on it counts as next.
  const Case cases[] = {
      {Step::welcome, &OnboardingBody::primaryButton, Qt::Key_Return, &Counts::next},
      {Step::microphone, &OnboardingBody::askButton, Qt::Key_Return, &Counts::next},
      {Step::microphone, &OnboardingBody::askButton, Qt::Key_Space, &Counts::ask},
      {Step::systemAudio, &OnboardingBody::systemSettingsButton, Qt::Key_Enter, &Counts::next},
      {Step::systemAudio, &OnboardingBody::systemSettingsButton, Qt::Key_Space, &Counts::settings},
      {Step::notifications, &OnboardingBody::skipButton, Qt::Key_Return, &Counts::next},
      {Step::notifications, &OnboardingBody::skipButton, Qt::Key_Space, &Counts::next},
      {Step::calendar, &OnboardingBody::askButton, Qt::Key_Space, &Counts::ask},
      {Step::signIn, &OnboardingBody::signInButton, Qt::Key_Return, &Counts::next},
      {Step::signIn, &OnboardingBody::signInButton, Qt::Key_Space, &Counts::signIn},
      {Step::done, &OnboardingBody::primaryButton, Qt::Key_Return, &Counts::finish},
      {Step::done, &OnboardingBody::primaryButton, Qt::Key_Space, &Counts::finish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kvz::rawValue(c.step)) + (c.key == Qt::Key_Space ? " space" : " return"));
    // Denied keeps the ask button visible on the microphone and calendar steps; with granted it
    // would be hidden and could not take the focus.
    body->apply(snapshotFor(c.step, Permission::denied));
    WelmButton* button = (body->*c.focused)();
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    const Counts before = counts;
    QTest::keyClick(button, c.key);
    EXPECT_EQ(counts.*c.expected, before.*c.expected + 1);
    const int total = counts.ask + counts.settings + counts.signIn + counts.next + counts.finish;
    // Guards against one key acting twice. If Return on the ask button pressed both it and the
    // primary button, next would be right but the total would rise by two.
    EXPECT_EQ(total, before.ask + before.settings + before.signIn + before.next + before.finish + 1);
  }
}

TEST_P(OnboardingBodyTest, EachShotDrawsItsStepOnPaper) {
  for (const RenderUICLI::Shot& shot : onboardingShots()) {
    auto body = make(shot);
    ASSERT_TRUE(body);
    QImage image(body->size(), QImage::Format_ARGB32_Premultiplied);
    // Starting from transparent means that a paper-coloured corner was painted by the body itself.
    image.fill(Qt::transparent);
    body->render(&image);
    // The corner is paper; the wordmark is drawn at the top left.
    EXPECT_EQ(image.pixelColor(2, 2), WelmColor::paper().resolve()) << shot.name;
    EXPECT_NE(image.pixelColor(24 + 12, 24 + 12), WelmColor::paper().resolve()) << shot.name;
  }
}

// Runs each test of the suite twice and names the runs "light" and "dark" instead of by index.
INSTANTIATE_TEST_SUITE_P(Appearances, OnboardingBodyTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "dark" : "light"; });

}  // namespace
}  // namespace welm
