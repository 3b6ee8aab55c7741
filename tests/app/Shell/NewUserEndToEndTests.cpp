// A new user's first run, tried as the user would: the application as it runs (its own hub,
// controllers and windows) over the real services of this machine's test set-up (a private sound
// server, a private bus with a fake notification server, the keyring, the stand-in backend, empty
// XDG folders, settings programs as scripts on PATH), driven only by clicks and keys on what the
// windows show.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "API/KeychainTokenStore.h"
#include "Auth/AuthController.h"
#include "Auth/PairingCodeField.h"
#include "Auth/SignInWindowController.h"
#include "Capture/RecordingStore.h"
#include "ChildMode.h"
#include "Design/WelmButton.h"
#include "Design/WelmColor.h"
#include "Design/WelmStatusRow.h"
#include "Design/WelmText.h"
#include "FakeNotificationServer.h"
#include "FakeSettingsPrograms.h"
#include "KVZCore/Menu/MenuModel.h"
#include "KVZCore/Onboarding/OnboardingCopy.h"
#include "Menu/MenuTray.h"
#include "Detection/StoredCalendarAccess.h"
#include "PrivateBus.h"
#include "PrivateSoundServer.h"
#include "RealKeychainLock.h"
#include "ScopedEnv.h"
#include "ServiceGuard.h"
#include "Shell/Application.h"
#include "Shell/RecorderController.h"
#include "StandinServer.h"

WELM_CHILD_MODE(new_user_notifications) { return welm::test::fakeNotificationServerMain(args); }

namespace welm::test {
namespace {

using namespace std::chrono_literals;
using Step = kvz::OnboardingStep;
using kvz::MenuStage;

const QString kOnboardingTitle = QStringLiteral("웰름(Welm) 준비하기");
const QString kSignInTitle = QStringLiteral("웰름(Welm) 로그인");
const QString kMenuTitle = QStringLiteral("웰름(Welm)");
const QLatin1String kBusName("new-user-bus");

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

void flushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// The shown top-level window with this title, as the user sees it on the screen.
QWidget* shownWindow(const QString& title) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowTitle() == title) return widget;
  }
  return nullptr;
}

// The one shown button in `window` whose label reads `title`.
WelmButton* shownButton(QWidget* window, const QString& title) {
  WelmButton* found = nullptr;
  for (WelmButton* button : window->findChildren<WelmButton*>()) {
    if (!button->isVisible() || button->label().title != title) continue;
    if (found) return nullptr;  // ambiguous: no user could tell which
    found = button;
  }
  return found;
}

QString copy(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

class NewUserEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const QDBusConnection session = QDBusConnection::sessionBus();
    WELM_REQUIRE_SERVICE(session.isConnected() && session.interface()->isServiceRegistered("org.freedesktop.secrets").value(),
                         "no Secret Service on the session bus");
    sound = PrivateSoundServer::start();
    WELM_REQUIRE_SERVICE(sound != nullptr, "pulseaudio could not start a private server");
    bus = PrivateBus::start();
    WELM_REQUIRE_SERVICE(bus != nullptr, "dbus-daemon could not start a private bus");
    ASSERT_TRUE(server.start());

    // The real keychain item: nobody else's token while this user comes and goes.
    keychainLock.emplace();
    KeychainTokenStore::standard()->remove();

    env.set("PULSE_SERVER", QByteArray::fromStdString(sound->address()));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      const QString folder = home.filePath(QString::fromLatin1(name));
      ASSERT_TRUE(QDir().mkpath(folder));
      env.set(name, folder.toUtf8());
    }
  }

  void TearDown() override {
    quit();
    QDBusConnection::disconnectFromBus(kBusName);
    if (keychainLock) KeychainTokenStore::standard()->remove();
  }

  // Takes the notification service's name on the private bus.
  void startNotificationServer() {
    notifications = FakeNotificationServer::start("new_user_notifications", {"actions", "body"}, bus->address());
    ASSERT_NE(notifications, nullptr);
  }

  // Builds the application as it runs and lets it start; returns once the launch bootstrap ran.
  void launch() {
    const QDBusConnection privateBus = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), kBusName);
    ASSERT_TRUE(privateBus.isConnected());
    ApplicationOptions options;
    options.apiBaseURL = QUrl(QString::fromStdString(server.baseUrl()));
    options.soundServer = sound->address();
    options.sessionBus = privateBus;
    options.systemBus = privateBus;  // no login manager here
    app = std::make_unique<Application>(options);
    QSignalSpy bootstrapped(&app->hub(), &RecorderController::bootstrapFinished);
    menuReady = std::make_unique<QSignalSpy>(&app->tray(), &MenuTray::ready);
    app->start();
    ASSERT_TRUE(eventually([&] { return bootstrapped.count() == 1; }, 30s));
  }

  // Ends this run of the application, as quitting does.
  void quit() {
    menuReady.reset();
    app.reset();
    flushDeletes();
  }

  // The tray's stand-in window once it is there (no tray host offscreen).
  QWidget* menuWindow() {
    if (!eventually([&] { return menuReady->count() >= 1; }, 15s)) return nullptr;
    return shownWindow(kMenuTitle);
  }

  UserDefaults settings() const { return UserDefaults::standard(); }

  // The shown onboarding window's parts, by name.
  template <class Widget = QWidget>
  Widget* part(const char* name) const {
    QWidget* window = shownWindow(kOnboardingTitle);
    return window ? window->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
  }
  QString stepTitle() const {
    auto* title = part<WelmText>("title");
    return title ? title->text() : QString();
  }
  bool showsStep(Step step) const { return stepTitle() == copy(kvz::OnboardingCopy::title(step)); }
  WelmStatusRow::Content row(const char* name) const {
    auto* row = part<WelmStatusRow>(name);
    return row ? row->content() : WelmStatusRow::Content{};
  }
  void click(QWidget* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Return goes to whatever has the focus in the window.
  void pressReturn() {
    QWidget* window = shownWindow(kOnboardingTitle);
    ASSERT_NE(window, nullptr);
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused && focused->window() == window ? focused : window, Qt::Key_Return);
  }

  std::unique_ptr<PrivateSoundServer> sound;
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<FakeNotificationServer> notifications;
  standin::StandinServer server;
  std::optional<RealKeychainLock> keychainLock;
  QTemporaryDir home;
  ScopedEnv env;
  std::unique_ptr<Application> app;
  std::unique_ptr<QSignalSpy> menuReady;
};

TEST_F(NewUserEndToEnd, walksFromTheFirstLaunchThroughOnboardingToAnUploadedRecording) {
  startNotificationServer();
  // After the services: PATH holds only the settings scripts from here on.
  FakeSettingsPrograms programs;
  launch();

  // 1. The first launch opens onboarding at its welcome, nothing else; the menu waits for it.
  ASSERT_NE(shownWindow(kOnboardingTitle), nullptr);
  EXPECT_TRUE(showsStep(Step::welcome)) << stepTitle().toStdString();
  EXPECT_FALSE(part("dots")->isVisible());
  EXPECT_FALSE(part("skipButton")->isVisible());
  EXPECT_EQ(shownWindow(kSignInTitle), nullptr);
  EXPECT_EQ(app->hub().menuModel().stage, MenuStage::onboarding);
  QWidget* menu = menuWindow();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->findChild<QWidget*>("onboardingCard")->isVisible());
  EXPECT_FALSE(menu->findChild<QWidget*>("recordButton")->isVisible());

  // 2. The permissions, one step at a time.
  click(shownButton(shownWindow(kOnboardingTitle), "시작하기"));
  ASSERT_TRUE(showsStep(Step::microphone));
  EXPECT_TRUE(eventually([&] { return row("permissionRow").title == "허용했어요"; }, 30s))
      << "the private server's default source is a microphone";
  EXPECT_FALSE(part("askButton")->isVisible());

  pressReturn();
  ASSERT_TRUE(showsStep(Step::systemAudio));
  click(part("systemSettingsButton"));
  ASSERT_TRUE(programs.waitFor(1));
  EXPECT_EQ(programs.started(), QStringList{"systemsettings kcm_pulseaudio"});

  click(part("skipButton"));
  ASSERT_TRUE(showsStep(Step::notifications));
  EXPECT_TRUE(eventually([&] { return row("permissionRow").title == "허용했어요"; }));
  EXPECT_FALSE(part("askButton")->isVisible());

  pressReturn();
  ASSERT_TRUE(showsStep(Step::calendar));
  click(shownButton(shownWindow(kOnboardingTitle), "허용하기"));
  EXPECT_EQ(settings().boolean(StoredCalendarAccess::kConsentKey), true);
  EXPECT_EQ(row("permissionRow").title, "허용되지 않았어요") << "no calendar store on this bus";
  EXPECT_EQ(row("permissionRow").symbolTint, WelmColor::amber());
  EXPECT_EQ(part<WelmButton>("askButton")->label().title, "설정 프로그램 열기");
  QTest::qWait(300);
  EXPECT_EQ(programs.started().size(), 1) << "no calendar program is installed";

  // 3. Sign-in: the window opens over onboarding, a phone's code pairs with the stand-in.
  click(part("primaryButton"));
  ASSERT_TRUE(showsStep(Step::signIn));
  EXPECT_EQ(row("signInRow").title, "아직 로그인하지 않았어요");
  click(shownButton(shownWindow(kOnboardingTitle), "로그인 창 열기"));
  QWidget* signIn = shownWindow(kSignInTitle);
  ASSERT_NE(signIn, nullptr);
  auto* code = signIn->findChild<PairingCodeField*>();
  ASSERT_NE(code, nullptr);
  code->setFocus();
  QTest::keyClicks(code, "abcd-efgh");
  QTest::keyClick(code, Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return row("signInRow").symbol == "checkmark.circle.fill"; }, 15s));
  ASSERT_TRUE(eventually([&] { return row("signInRow").detail.has_value(); }));
  EXPECT_EQ(row("signInRow").symbolTint, WelmColor::green());
  EXPECT_EQ(row("signInRow").title, app->hub().auth().accountLabel());
  EXPECT_TRUE(row("signInRow").detail->startsWith("남은 시간")) << row("signInRow").detail->toStdString();
  EXPECT_FALSE(part("signInButton")->isVisible());

  // The sign-in window's start records nothing before onboarding is done: it brings onboarding back.
  WelmButton* start = nullptr;
  ASSERT_TRUE(eventually([&] { return (start = shownButton(signIn, "지금 녹음 시작")) != nullptr; }));
  click(start);
  flushDeletes();
  QTest::qWait(300);
  EXPECT_FALSE(app->hub().isRecording());
  EXPECT_FALSE(app->hub().isStarting());
  EXPECT_TRUE(server.requests(standin::routes::kCreateRecording).empty());
  const std::filesystem::path recordings = RecordingStore::rootDirectory();
  EXPECT_TRUE(!std::filesystem::exists(recordings) || std::filesystem::is_empty(recordings));
  EXPECT_EQ(shownWindow(kSignInTitle), nullptr);
  ASSERT_NE(shownWindow(kOnboardingTitle), nullptr);
  EXPECT_TRUE(showsStep(Step::signIn));

  // 4. On to the end: the flag is stored, the window goes, the menu is ready to record.
  click(shownButton(shownWindow(kOnboardingTitle), "다음"));
  ASSERT_TRUE(showsStep(Step::done));
  click(shownButton(shownWindow(kOnboardingTitle), "다 됐어요"));
  flushDeletes();
  EXPECT_EQ(settings().boolean("kvz.mac.onboardingComplete"), true);
  EXPECT_EQ(shownWindow(kOnboardingTitle), nullptr);
  EXPECT_EQ(app->hub().menuModel().stage, MenuStage::idle);
  ASSERT_TRUE(eventually([&] { return menu->findChild<QWidget*>("recordButton")->isVisible(); }));
  EXPECT_FALSE(menu->findChild<QWidget*>("onboardingCard")->isVisible());

  // 5. Three seconds from the menu's record button; the recording reaches the stand-in.
  click(menu->findChild<QWidget*>("recordButton"));
  ASSERT_TRUE(eventually([&] { return app->hub().isRecording(); }, 30s))
      << app->hub().flashMessage().value_or(QString()).toStdString();
  EXPECT_EQ(shownWindow(kOnboardingTitle), nullptr);
  QTest::qWait(3000);
  click(menu->findChild<QWidget*>("recordButton"));
  ASSERT_TRUE(eventually(
      [&] {
        const auto ids = server.model().recordingIds();
        return ids.size() == 1 && server.model().recording(ids[0])->completeBody.has_value();
      },
      60s))
      << app->hub().flashMessage().value_or(QString()).toStdString();
  const auto recording = server.model().recording(server.model().recordingIds()[0]);
  EXPECT_GT(recording->uploadedBytes, 0u);
  EXPECT_FALSE(recording->uploadSha256.empty());
  EXPECT_EQ(shownWindow(kOnboardingTitle), nullptr);
  EXPECT_EQ(shownWindow(kSignInTitle), nullptr);
  EXPECT_EQ(programs.started().size(), 1);

  // 6. The next run over the same folders and keyring opens no window of its own.
  QCoro::waitFor(app->hub().api().keychainIdle());
  quit();
  launch();
  EXPECT_TRUE(app->hub().onboarding().isComplete());
  EXPECT_TRUE(app->hub().auth().state().isSignedIn());
  QTest::qWait(300);
  EXPECT_EQ(shownWindow(kOnboardingTitle), nullptr);
  EXPECT_EQ(shownWindow(kSignInTitle), nullptr);
  EXPECT_EQ(app->hub().signInWindow().window(), nullptr);
}

TEST_F(NewUserEndToEnd, withoutANotificationServiceTheStepIsRefusedAndItsButtonOpensTheSettings) {
  FakeSettingsPrograms programs;
  launch();
  ASSERT_NE(shownWindow(kOnboardingTitle), nullptr);
  for (Step step : {Step::microphone, Step::systemAudio, Step::notifications}) {
    pressReturn();
    ASSERT_TRUE(showsStep(step)) << stepTitle().toStdString();
  }
  ASSERT_TRUE(eventually([&] { return row("permissionRow").title == "허용되지 않았어요"; }));
  EXPECT_EQ(row("permissionRow").symbol, "bell");
  EXPECT_EQ(row("permissionRow").symbolTint, WelmColor::amber());
  click(shownButton(shownWindow(kOnboardingTitle), "설정 프로그램 열기"));
  ASSERT_TRUE(programs.waitFor(1));
  EXPECT_EQ(programs.started(), QStringList{"systemsettings kcm_notifications"});
  EXPECT_TRUE(showsStep(Step::notifications));
}

}  // namespace
}  // namespace welm::test
