// The onboarding window on the real permissions and account controllers: the account against the
// stand-in, the settings programs as scripts on PATH that note how they were started, and fakes
// only for the microphone answer and the notification service where those must be set by hand.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include "API/APIClient.h"
#include "Auth/AuthController.h"
#include "Auth/CallbackBroker.h"
#include "Auth/WebAuthSession.h"
#include "Design/WelmButton.h"
#include "Design/WelmStatusRow.h"
#include "FakeSecretStore.h"
#include "FakeSettingsPrograms.h"
#include "KVZCore/Menu/MenuCopy.h"
#include "LogCapture.h"
#include "FakeCalendarStoreAvailability.h"
#include "Menu/PermissionsController.h"
#include "Detection/StoredCalendarAccess.h"
#include "Onboarding/OnboardingBody.h"
#include "Onboarding/OnboardingController.h"
#include "Onboarding/OnboardingDots.h"
#include "Onboarding/OnboardingView.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/MicrophoneProbe.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PulseMicrophoneProbe.h"
#include "PrivateSoundServer.h"
#include "ScopedEnv.h"
#include "ServiceGuard.h"
#include "StandinServer.h"

namespace welm {
namespace {

using namespace std::chrono_literals;
using Step = kvz::OnboardingStep;
using kvz::Permission;

class FakeProbe final : public MicrophoneProbe {
 public:
  std::optional<bool> inputAvailable() const override { return available; }
  // Read afresh on each call, so changing it takes effect the next time the probe is asked.
  std::optional<bool> available = true;
};

// A notification service whose answer the test sets, counting how often it was read.
class FakeCenter final : public NotificationCenter {
  Q_OBJECT
 public:
  // A new value reaches the permissions only through another read, so a test that sets it has to
  // call refresh() and wait.
  Authorization answer = Authorization::authorized;
  int asked = 0;

  void registerCategories(QList<NotificationCategory>) override {}
  // An empty optional means that posting gave no error.
  QCoro::Task<std::optional<NotificationError>> post(NotificationRequest) override { co_return std::nullopt; }
  QCoro::Task<Authorization> authorization() override {
    ++asked;
    co_return answer;
  }
};

using FakeStore = test::FakeCalendarStoreAvailability;

void flushDeletes() {
  // Objects given to deleteLater() wait for a DeferredDelete event, which processEvents() does not
  // reliably deliver from here. Sending that event type explicitly, to all receivers, makes the
  // deletion happen now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

class OnboardingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // Tokens go to the fake secret store and the defaults to a file in the temporary folder, so
    // the user's own session and settings are left alone.
    api = std::make_unique<APIClient>(
        QUrl(QString::fromStdString(server.baseUrl())),
        APIClient::Storage{std::make_shared<KeychainTokenStore>(std::vector<std::shared_ptr<SecretStore>>{secrets}),
                           UserDefaults(dir.filePath("defaults.conf"))});
    // The stored token is read asynchronously; waiting here gives the AuthController a client
    // whose start-up is over.
    QCoro::waitFor(api->tokenLoaded());
    auth = std::make_unique<AuthController>(*api, session);
    permissions = std::make_unique<PermissionsController>(microphone, center, calendar, launcher);
    settle();
  }

  void TearDown() override {
    // The window shows the permissions and auth controllers, so it goes first, and its pending
    // deletions are carried out while both still exist.
    onboarding.reset();
    flushDeletes();
  }

  // The notifications read that every refresh starts has come back.
  void settle() {
    QCoreApplication::processEvents();
    QTest::qWait(1);
  }

  // Without a start step the controller chooses one itself. The sign-in callback only counts, so
  // pressing that button opens nothing.
  void show(std::optional<Step> start = std::nullopt) {
    onboarding->show(*permissions, *auth, start, [this] { ++signIns; });
    ASSERT_TRUE(onboarding->window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(onboarding->window()));
  }

  // Signs in with a code directly, leaving out the web session, and runs the event loop until the
  // server has answered.
  void signIn() {
    ASSERT_TRUE(QCoro::waitFor(auth->signIn("ABCDEFGH")));
    ASSERT_TRUE(auth->state().isSignedIn());
  }

  // Looked up anew each time, because finishing drops the window and a later show() builds
  // another. It may only be called while a window exists.
  OnboardingBody* body() const { return onboarding->view()->body(); }
  Step step() const { return onboarding->view()->step(); }
  void click(WelmButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Goes forward only, so the target has to be the current step or a later one; a press on the
  // done step would end the onboarding and drop the view.
  void walkTo(Step target) {
    while (step() != target) click(body()->primaryButton());
  }

  // Opens Welm.conf anew on each call. The onboarding controller and the calendar consent use the
  // same file, so a test can read back what they stored.
  UserDefaults settings() const { return UserDefaults(dir.filePath("Welm.conf")); }
  // A fresh controller on the same file stands for the next start of the app.
  std::unique_ptr<OnboardingController> makeController() {
    return std::make_unique<OnboardingController>(settings());
  }

  // Every test: no program of this machine is started.
  test::FakeSettingsPrograms programs;
  standin::StandinServer server;
  QTemporaryDir dir;
  std::shared_ptr<test::FakeSecretStore> secrets = std::make_shared<test::FakeSecretStore>();
  CallbackBroker broker;
  // The callback ignores the URL and returns false, so no browser is started from it.
  WebAuthSession session{broker, WebAuthSession::answeringAtOnce([](const QUrl&) { return false; })};
  std::unique_ptr<APIClient> api;
  std::unique_ptr<AuthController> auth;
  FakeProbe microphone;
  FakeCenter center;
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  // Built from dir and store, which therefore have to be declared above it.
  StoredCalendarAccess calendar{UserDefaults(dir.filePath("Welm.conf")), store};
  DesktopLauncher launcher;
  // Holds on to the microphone, center, calendar and launcher above; being declared after them, it
  // is destroyed before they are.
  std::unique_ptr<PermissionsController> permissions;
  // The initializer reads dir through settings(), so this has to stay below it.
  std::unique_ptr<OnboardingController> onboarding = makeController();
  int signIns = 0;
};

TEST_F(OnboardingWindow, TheWindowIsTheFixedSizeWelcomeWithItsTitle) {
  EXPECT_FALSE(onboarding->isComplete());
  show();
  QWidget* window = onboarding->window();
  EXPECT_EQ(window->windowTitle(), "웰름(Welm) 준비하기");
  EXPECT_EQ(window->size(), QSize(460, 352));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  // The two-pixel allowance covers rounding, since a window with even sides has no exact middle
  // pixel.
  EXPECT_LE((window->geometry().center() - centre).manhattanLength(), 2);
  EXPECT_EQ(step(), Step::welcome);
  EXPECT_FALSE(body()->dots()->isVisible());
  EXPECT_FALSE(body()->skipButton()->isVisible());
  EXPECT_EQ(body()->primaryButton()->label().title, "시작하기");
}

TEST_F(OnboardingWindow, TheFirstStepIsTheGivenOneElseWhereToResumeElseWelcome) {
  // A given start wins in each case. Without one, an unfinished onboarding starts at welcome even
  // when signed in, and a finished one at sign-in or done.
  struct Case {
    const char* what;
    bool complete;
    bool signedIn;
    std::optional<Step> start;
    Step expected;
  };
  // On this desktop the microphone and notifications are never "not asked": a finished
  // onboarding resumes at sign-in or done.
  const Case cases[] = {
      {"first run", false, false, std::nullopt, Step::welcome},
      {"first run signed in", false, true, std::nullopt, Step::welcome},
      {"missing permissions row", false, false, Step::microphone, Step::microphone},
      {"finished, signed out", true, false, std::nullopt, Step::signIn},
      {"finished, signed in", true, true, std::nullopt, Step::done},
      {"finished, shown again from the settings", true, true, Step::welcome, Step::welcome},
      {"finished, missing permissions row", true, true, Step::microphone, Step::microphone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The account carries over from case to case, so it is changed only where the case needs the
    // other state.
    if (c.signedIn != auth->state().isSignedIn()) {
      if (c.signedIn) {
        signIn();
      } else {
        auth->signOut();
      }
    }
    if (c.complete) {
      settings().setValue(OnboardingController::kCompleteKey, true);
    } else {
      // Removed rather than set to false, as on a first run where the key was never written.
      settings().remove(OnboardingController::kCompleteKey);
    }
    // Replacing the controller also drops the window of the case before; a window that still
    // existed would keep its step and ignore c.start.
    onboarding = makeController();
    EXPECT_EQ(onboarding->isComplete(), c.complete);
    show(c.start);
    EXPECT_EQ(step(), c.expected);
  }
}

TEST_F(OnboardingWindow, ShowingAgainRaisesTheSameWindowAtItsStepAndClosingOnlyHides) {
  show();
  walkTo(Step::calendar);
  QWidget* window = onboarding->window();
  OnboardingView* view = onboarding->view();

  // The start step counts only when a window is built; this one exists already and stays at the
  // calendar.
  show(Step::microphone);
  EXPECT_EQ(onboarding->window(), window);
  EXPECT_EQ(onboarding->view(), view);
  EXPECT_EQ(step(), Step::calendar);

  window->close();
  // Had closing scheduled the window for deletion, it would be gone after this and the next check
  // would fail.
  flushDeletes();
  ASSERT_TRUE(onboarding->window());
  EXPECT_FALSE(window->isVisible());
  show();
  EXPECT_EQ(onboarding->window(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(step(), Step::calendar);
  EXPECT_FALSE(onboarding->isComplete());
}

TEST_F(OnboardingWindow, FinishingStoresTheFlagAndDropsTheWindow) {
  QSignalSpy changed(onboarding.get(), &OnboardingPresenter::changed);
  show();
  walkTo(Step::done);
  EXPECT_EQ(body()->primaryButton()->label().title, "다 됐어요");
  // Turns null by itself when the widget is destroyed, which a plain pointer could not tell.
  QPointer<QWidget> window = onboarding->window();
  click(body()->primaryButton());
  // On disk at once, for any reader.
  EXPECT_EQ(settings().boolean("kvz.mac.onboardingComplete"), true);
  EXPECT_TRUE(onboarding->isComplete());
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(onboarding->window(), nullptr);
  // The controller lets go of the window at once, but the deletion waits for the event loop, as
  // the click came from a button inside it.
  flushDeletes();
  EXPECT_TRUE(window.isNull());

  // A later show builds a new window at the resume step; a new controller reads the flag.
  show();
  EXPECT_NE(onboarding->window(), nullptr);
  // Nobody is signed in, so sign-in is where to resume. The calendar was never asked in this walk
  // and does not hold it back.
  EXPECT_EQ(step(), Step::signIn);
  EXPECT_TRUE(makeController()->isComplete());
}

TEST_F(OnboardingWindow, EachStepsAskDoesWhatThisDesktopAllows) {
  show(Step::microphone);

  // Microphone: there is no prompt; the sound settings open.
  click(body()->askButton());
  // Counts the programs started since the test began, hence 1, 2 and 3 in the waits of this test.
  ASSERT_TRUE(programs.waitFor(1));
  EXPECT_EQ(programs.started(), QStringList{"systemsettings kcm_pulseaudio"});

  // System audio: its button opens the sound settings too.
  click(body()->primaryButton());
  ASSERT_EQ(step(), Step::systemAudio);
  click(body()->systemSettingsButton());
  ASSERT_TRUE(programs.waitFor(2));

  // Notifications refused: the service is read again, then its settings open.
  center.answer = NotificationCenter::Authorization::denied;
  permissions->refresh();
  // The refresh reads the service asynchronously, so the denied answer shows up only after the
  // event loop has run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return permissions->permissions().notifications == Permission::denied; }));
  click(body()->primaryButton());
  ASSERT_EQ(step(), Step::notifications);
  EXPECT_EQ(body()->askButton()->label().title, "설정 프로그램 열기");
  const int reads = center.asked;
  click(body()->askButton());
  ASSERT_TRUE(programs.waitFor(3));
  // Compared with "more than", since a refresh may read the service too; what matters is that the
  // click caused a new read.
  EXPECT_GT(center.asked, reads);
  EXPECT_EQ(programs.started().last(), "systemsettings kcm_notifications");

  // Calendar, not asked yet and no store: wanted, consent stored, refused; no program for it.
  click(body()->primaryButton());
  ASSERT_EQ(step(), Step::calendar);
  EXPECT_EQ(body()->askButton()->label().title, "허용하기");
  EXPECT_FALSE(permissions->calendarWanted());
  // Created just before the click, so that it counts only the changes this click publishes.
  QSignalSpy published(permissions.get(), &PermissionsController::changed);
  test::LogCapture log;
  click(body()->askButton());
  EXPECT_TRUE(permissions->calendarWanted());
  EXPECT_TRUE(permissions->permissions().calendarWanted);
  EXPECT_EQ(settings().boolean(StoredCalendarAccess::kConsentKey), true);
  EXPECT_EQ(permissions->permissions().calendar, Permission::denied);
  EXPECT_EQ(body()->permissionRow()->content().title, "허용되지 않았어요");
  EXPECT_EQ(body()->askButton()->label().title, "설정 프로그램 열기");
  EXPECT_EQ(published.size(), 2);  // the wish, then the consent
  EXPECT_TRUE(log.contains("no settings program for the calendar pane is installed"));

  // Asking again changes no wish, so nothing is refreshed for it.
  published.clear();
  click(body()->askButton());
  EXPECT_EQ(published.size(), 0);

  // Steps without a grant ask nothing.
  click(body()->primaryButton());
  ASSERT_EQ(step(), Step::signIn);
  // Leaves time for a wrongly started program to be noted before the count is checked to be still
  // three.
  QTest::qWait(100);
  EXPECT_EQ(programs.started().size(), 3);
  click(body()->signInButton());
  EXPECT_EQ(signIns, 1);
}

TEST_F(OnboardingWindow, AllowingTheCalendarWithAStoreGrantsIt) {
  // Set before asking, because a grant takes both the consent and a store; the test before this
  // one shows the same click ending in denied without a store.
  store->available = true;
  show(Step::calendar);
  click(body()->askButton());
  EXPECT_EQ(permissions->permissions().calendar, Permission::granted);
  EXPECT_EQ(body()->permissionRow()->content().title, "허용했어요");
  EXPECT_FALSE(body()->askButton()->isVisible());
}

TEST_F(OnboardingWindow, ReturnWalksToTheEndWhereverTheFocusIs) {
  show();
  const Step expected[] = {Step::microphone, Step::systemAudio, Step::notifications, Step::calendar, Step::signIn,
                           Step::done};
  // Six presses lead from welcome to done; the seventh, after the loop, finishes.
  for (Step next : expected) {
    // The key goes to whatever has the focus; nothing is the window's default button.
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : body();
    QTest::keyClick(focused, Qt::Key_Return);
    EXPECT_EQ(step(), next);
  }
  // Nothing focused: the window itself takes the key.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  QTest::keyClick(onboarding->window(), Qt::Key_Return);
  EXPECT_TRUE(onboarding->isComplete());  // "다 됐어요"
  EXPECT_EQ(onboarding->window(), nullptr);
}

TEST_F(OnboardingWindow, SpacePressesTheFocusedButtonOnly) {
  show(Step::notifications);
  body()->skipButton()->setFocus();
  QTest::keyClick(body()->skipButton(), Qt::Key_Space);
  EXPECT_EQ(step(), Step::calendar);
  body()->askButton()->setFocus();
  QTest::keyClick(body()->askButton(), Qt::Key_Space);
  // Space on the ask button stores the consent but must not also press the primary button, so the
  // step stays.
  EXPECT_EQ(step(), Step::calendar);
  EXPECT_EQ(settings().boolean(StoredCalendarAccess::kConsentKey), true);
  walkTo(Step::done);
  body()->primaryButton()->setFocus();
  QTest::keyClick(body()->primaryButton(), Qt::Key_Space);
  EXPECT_TRUE(onboarding->isComplete());
  EXPECT_EQ(onboarding->window(), nullptr);
}

TEST_F(OnboardingWindow, SigningInWhileShownTurnsTheRowIntoTheAccount) {
  show(Step::signIn);
  EXPECT_TRUE(body()->signInButton()->isVisible());
  signIn();
  // The account's details arrive in a request of their own after sign-in, so the remaining time
  // has to be waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth->me().has_value(); }));
  const auto& row = body()->signInRow()->content();
  EXPECT_EQ(row.symbol, "checkmark.circle.fill");
  EXPECT_EQ(row.symbolTint, WelmColor::green());
  EXPECT_EQ(row.title, auth->accountLabel());
  ASSERT_TRUE(row.detail);
  EXPECT_TRUE(row.detail->startsWith("남은 시간")) << row.detail->toStdString();
  EXPECT_EQ(*row.detail, QString::fromStdString(kvz::MenuCopy::remaining(auth->me()->remainingMinutes)));
  EXPECT_FALSE(body()->signInButton()->isVisible());
}

TEST(OnboardingWindowOnASoundServer, AMonitorMadeTheDefaultSourceTurnsTheMicrophoneRowAmber) {
  auto server = test::PrivateSoundServer::start();
  WELM_REQUIRE_SERVICE(server != nullptr, "no PulseAudio to start privately");
  PulseMicrophoneProbe::Options options;
  options.server = server->address();
  PulseMicrophoneProbe probe(options);
  FakeCenter center;
  QTemporaryDir dir;
  StoredCalendarAccess calendar(UserDefaults(dir.filePath("Welm.conf")), std::make_shared<FakeStore>());
  DesktopLauncher launcher;
  PermissionsController permissions(probe, center, calendar, launcher);
  // The probe has to connect to the private server first, so the microphone is not granted from
  // the start; the limit is 30 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return permissions.permissions().microphone == Permission::granted; }, 30000));

  CallbackBroker broker;
  WebAuthSession session{broker, WebAuthSession::answeringAtOnce([](const QUrl&) { return false; })};
  APIClient api(QUrl("http://127.0.0.1:9"),
                APIClient::Storage{std::make_shared<KeychainTokenStore>(std::vector<std::shared_ptr<SecretStore>>{
                                       std::make_shared<test::FakeSecretStore>()}),
                                   UserDefaults(dir.filePath("defaults.conf"))});
  QCoro::waitFor(api.tokenLoaded());
  AuthController auth(api, session);

  // Declared last and so destroyed first, before the permissions and account controllers its
  // window shows.
  OnboardingController onboarding(UserDefaults(dir.filePath("Welm.conf")));
  onboarding.show(permissions, auth, Step::microphone, {});
  OnboardingBody* body = onboarding.view()->body();
  EXPECT_EQ(body->permissionRow()->content().title, "허용했어요");
  EXPECT_FALSE(body->askButton()->isVisible());

  // A monitor source carries what is being played, not a microphone, so with it as the default
  // there is no usable input.
  ASSERT_TRUE(server->pactl({"set-default-source", "spk.monitor"}));
  // The test calls no refresh(): the change has to travel from the sound server through the probe
  // and the permissions controller to the open window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return body->permissionRow()->content().title == "허용되지 않았어요"; }, 30000));
  EXPECT_EQ(body->permissionRow()->content().symbolTint, WelmColor::amber());
  EXPECT_EQ(body->permissionRow()->content().symbol, "mic");
  // The button opens the sound settings: offered only where this machine has a program for them.
  EXPECT_EQ(body->askButton()->isVisible(), launcher.hasSettingsProgram(DesktopLauncher::SettingsPane::sound));
  // The label is set whether or not the button is visible, so this holds on machines without a
  // settings program too.
  EXPECT_EQ(body->askButton()->label().title, "설정 프로그램 열기");
}

}  // namespace
}  // namespace welm

#include "OnboardingControllerTests.moc"
