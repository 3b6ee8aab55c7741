// Ending the application as it runs (runApplication: the single-copy lock, the signals, the hub,
// its windows) in a child process on its own sound server, bus (a fake notification server and a
// keyring holding a token the stand-in knows) and folders, driven through its standard input.
// Every way of quitting ends the process cleanly (status 0, the exit deadline never needed, no
// task left running), whatever windows are open; a start during the quit waits for it and then
// becomes the one running copy; a teardown that hangs ends at the deadline and says so.
#include <QCloseEvent>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "Captions/RecordingCaptions.h"
#include "ChildMode.h"
#include "ChildProcess.h"
#include "FakeNotificationServer.h"
#include "Platform/UserDefaults.h"
#include "PrivateBus.h"
#include "PrivateKeyring.h"
#include "Platform/WorkerRun.h"
#include "PrivateSoundServer.h"
#include "ScopedEnv.h"
#include "ServiceGuard.h"
#include "Shell/Application.h"
#include "Shell/QuitSequence.h"
#include "Shell/RecorderController.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

namespace {

// A window that refuses every close and stays where it is, as a panel's own close handler may.
class RefusingWindow final : public QWidget {
 public:
  RefusingWindow() { setWindowTitle(QStringLiteral("refusing")); }

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

void say(const std::string& line) { std::cout << line << std::endl; }

// The visible top-level windows' titles, for the log of a failure.
std::string visibleWindows() {
  std::string titles;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) titles += " [" + widget->windowTitle().toStdString() + "]";
  }
  return titles;
}

// One command of the test.
void run(welm::RecorderController& hub, const std::string& line) {
  if (line == "record") {
    hub.startRecording();
  } else if (line == "stop") {
    hub.stopRecording();
  } else if (line == "panel") {
    hub.toggleCaptionPanel();
    say(hub.captions().panelVisible() ? "panel open" : "panel closed");
  } else if (line == "refusing") {
    auto* window = new RefusingWindow;
    window->resize(200, 100);
    window->show();
    say("refusing shown");
  } else if (line == "windows") {
    say("windows" + visibleWindows());
  } else if (line == "quit") {
    say("quitting");
    hub.confirmQuit();
  } else if (line == "record and end") {
    // The end is asked for while the engine still starts on its worker.
    hub.startRecording();
    say(hub.isStarting() ? "ending while starting" : "not starting");
    QCoreApplication::quit();
  } else if (line.rfind("hold teardown ", 0) == 0) {
    // A worker busy until the file exists: the teardown waits for the thread pool.
    const std::string gate = line.substr(std::string("hold teardown ").size());
    welm::runOnWorker([gate] {
      while (!std::filesystem::exists(gate)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    say("teardown held");
  } else if (line == "hang teardown") {
    welm::runOnWorker([] {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    say("teardown hangs");
  }
}

// Commands on standard input, one a line; each answers with one line on standard output.
void drive(welm::Application& application) {
  welm::RecorderController& hub = application.hub();
  QObject::connect(&hub, &welm::RecorderController::bootstrapFinished, &hub, [] { say("ready"); });
  QObject::connect(&hub, &welm::RecorderController::changed, &hub, [&hub, wasRecording = false]() mutable {
    if (hub.isRecording() != wasRecording) say(hub.isRecording() ? "recording" : "not recording");
    wasRecording = hub.isRecording();
  });
  QObject::connect(&hub, &welm::RecorderController::enqueueHandled, &hub,
                   [](const QString&, bool failed) { say(failed ? "enqueue failed" : "enqueued"); });
  auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &hub);
  auto pending = std::make_shared<std::string>();
  QObject::connect(input, &QSocketNotifier::activated, &hub, [&hub, input, pending] {
    // Raw reads: several commands may arrive in one read.
    char buffer[512];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input->setEnabled(false);
      return;
    }
    pending->append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end = pending->find('\n'); end != std::string::npos; end = pending->find('\n')) {
      const std::string line = pending->substr(0, end);
      pending->erase(0, end + 1);
      run(hub, line);
    }
  });
}

}  // namespace

// The application, its log in args[0].
WELM_CHILD_MODE(quit_app) {
  if (args.empty() || std::freopen(args[0].c_str(), "a", stderr) == nullptr) return 2;
  char name[] = "welm";
  char* argv[] = {name, nullptr};
  return welm::runApplication(1, argv, drive);
}

WELM_CHILD_MODE(quit_app_notifications) { return welm::test::fakeNotificationServerMain(args); }

namespace welm {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::ChildProcess;
using test::FakeNotificationServer;

// The quit sequence's own bound after the recording is safe, and time for the teardown's start.
constexpr auto kExitWithin = 15s;

std::string readText(const fs::path& file) {
  std::FILE* in = std::fopen(file.c_str(), "r");
  if (in == nullptr) return {};
  std::string text;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, in)) text.append(buffer, n);
  std::fclose(in);
  return text;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A clean end: status 0 within the bound, the exit deadline not needed, no task left to the
// teardown's drain.
void expectCleanExit(ChildProcess& app, const fs::path& log, std::chrono::milliseconds within = kExitWithin) {
  EXPECT_EQ(app.wait(within), 0) << readText(log);
  const std::string text = readText(log);
  EXPECT_FALSE(contains(text, "of teardown; still running")) << "the exit deadline ended the quit\n" << text;
  EXPECT_FALSE(contains(text, "still running after")) << "a task outlived the teardown\n" << text;
}

class ApplicationQuitProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    sound_ = test::PrivateSoundServer::start();
    WELM_REQUIRE_SERVICE(sound_ != nullptr, "pulseaudio could not start a private server");
    bus_ = test::PrivateBus::start();
    WELM_REQUIRE_SERVICE(bus_ != nullptr, "dbus-daemon could not start a private bus");
    keyring_ = test::PrivateKeyring::start(bus_->address());
    WELM_REQUIRE_SERVICE(keyring_ != nullptr, "gnome-keyring could not start on a private bus");
    notifications_ = FakeNotificationServer::start("quit_app_notifications", {"actions", "body"}, bus_->address());
    ASSERT_NE(notifications_, nullptr);
    ASSERT_TRUE(server_.start());
    const std::string token = server_.model().issueToken();
    ASSERT_TRUE(keyring_->store({{"service", "co.quorvane.kvz"}, {"account", "auth_token"}}, token));

    for (const char* folder : {"home", "config", "data", "cache", "state", "run"}) fs::create_directories(path(folder));
    fs::permissions(path("run"), fs::perms::owner_all);
    env_.set("HOME", bytes(path("home")));
    env_.set("XDG_CONFIG_HOME", bytes(path("config")));
    env_.set("XDG_DATA_HOME", bytes(path("data")));
    env_.set("XDG_CACHE_HOME", bytes(path("cache")));
    env_.set("XDG_STATE_HOME", bytes(path("state")));
    env_.set("XDG_RUNTIME_DIR", bytes(path("run")));
    env_.set("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(bus_->address()));
    env_.set("PULSE_SERVER", QByteArray::fromStdString(sound_->address()));
    env_.set("API_BASE_URL", QByteArray::fromStdString(server_.baseUrl()));
    env_.set("QT_QPA_PLATFORM", "offscreen");
    env_.set("QT_LOGGING_RULES", "co.quorvanelab.kvz.*.info=true");
    const UserDefaults defaults(QString::fromStdString((path("config") / "Welm" / "Welm.conf").string()));
    defaults.setValue(QStringLiteral("kvz.mac.onboardingComplete"), true);
  }

  fs::path path(const std::string& name) const { return fs::path(root_.path().toStdString()) / name; }
  static QByteArray bytes(const fs::path& folder) { return QByteArray::fromStdString(folder.string()); }

  // Starts a copy of the application; its log goes to `log`.
  static std::optional<ChildProcess> launch(const fs::path& log) {
    std::vector<std::string> argv{"/proc/self/exe"};
    for (auto& argument : test::childModeArguments("quit_app", {log.string()})) argv.push_back(argument);
    return ChildProcess::start(argv);
  }

  // Reads the copy's answers until `line` (false on time-out or end).
  static bool await(ChildProcess& app, const std::string& line, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      const auto next = app.readLine(left);
      if (!next) return false;
      if (*next == line) return true;
    }
  }

  // Records for a moment and waits until the recording reached the upload store.
  void recordOnce(ChildProcess& app, const fs::path& log) {
    ASSERT_TRUE(app.write("record\n"));
    ASSERT_TRUE(await(app, "recording")) << readText(log);
    QTest::qWait(1500);
    ASSERT_TRUE(app.write("stop\n"));
    ASSERT_TRUE(await(app, "enqueued", 60s)) << readText(log);
  }

  // The visible windows' titles as the copy lists them.
  static std::string windows(ChildProcess& app) {
    if (!app.write("windows\n")) return {};
    for (int line = 0; line < 20; ++line) {
      const auto next = app.readLine(5s);
      if (!next) return {};
      if (next->rfind("windows", 0) == 0) return *next;
    }
    return {};
  }

  // Opens the first note-ready notification's note as a click on its action does.
  void openNoteFromNotification(ChildProcess& app, const fs::path& log) {
    std::optional<FakeNotificationServer::Notify> note;
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!note && std::chrono::steady_clock::now() < deadline) {
      auto next = notifications_->nextNotify(10s);
      if (next && next->actions.size() >= 2) note = next;
    }
    ASSERT_TRUE(note) << "no note-ready notification\n" << readText(log);
    const std::string before = windows(app);
    ASSERT_TRUE(notifications_->invokeAction(note->id, note->actions.at(0).toStdString()));
    std::string after;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (after = windows(app)) != before && !after.empty(); }, 20000))
        << before << "\n" << readText(log);
    std::cerr << "open before the quit: " << after << std::endl;
  }

  // Two recordings with the caption panel open, then the note opened from its notification.
  void liveAsTheUserLeftIt(ChildProcess& app, const fs::path& log) {
    // An earlier copy's notifications are not this one's.
    while (notifications_->nextNotify(1s)) {
    }
    ASSERT_TRUE(await(app, "ready")) << readText(log);
    ASSERT_TRUE(app.write("panel\n"));
    ASSERT_TRUE(await(app, "panel open")) << readText(log);
    recordOnce(app, log);
    recordOnce(app, log);
    openNoteFromNotification(app, log);
  }

  QTemporaryDir root_;
  std::unique_ptr<test::PrivateSoundServer> sound_;
  std::unique_ptr<test::PrivateBus> bus_;
  std::unique_ptr<test::PrivateKeyring> keyring_;
  std::unique_ptr<FakeNotificationServer> notifications_;
  standin::StandinServer server_;
  test::ScopedEnv env_;
};

// How a user (or the session) ends the application.
enum class Ending { quitItem, terminationSignal };

void end(ChildProcess& app, Ending ending) {
  if (ending == Ending::quitItem) {
    app.write("quit\n");
  } else {
    app.kill(SIGTERM);
  }
}

TEST_F(ApplicationQuitProcess, AfterTwoRecordingsWithThePanelAndANoteOpenEveryEndingEndsTheProcess) {
  for (const Ending ending : {Ending::quitItem, Ending::terminationSignal}) {
    SCOPED_TRACE(ending == Ending::quitItem ? "the quit item" : "SIGTERM");
    const fs::path log = path(ending == Ending::quitItem ? "item.err" : "signal.err");
    auto app = launch(log);
    ASSERT_TRUE(app);
    liveAsTheUserLeftIt(*app, log);
    if (HasFatalFailure()) return;
    end(*app, ending);
    expectCleanExit(*app, log);
  }
}

TEST_F(ApplicationQuitProcess, AWindowThatRefusesItsCloseDoesNotKeepTheApplicationAlive) {
  for (const Ending ending : {Ending::quitItem, Ending::terminationSignal}) {
    SCOPED_TRACE(ending == Ending::quitItem ? "the quit item" : "SIGTERM");
    const fs::path log = path(ending == Ending::quitItem ? "item.err" : "signal.err");
    auto app = launch(log);
    ASSERT_TRUE(app);
    ASSERT_TRUE(await(*app, "ready")) << readText(log);
    ASSERT_TRUE(app->write("panel\nrefusing\n"));
    ASSERT_TRUE(await(*app, "refusing shown")) << readText(log);
    end(*app, ending);
    expectCleanExit(*app, log);
    // A second request while the first runs is ignored, never fatal.
  }
}

TEST_F(ApplicationQuitProcess, AStartDuringTheQuitBecomesTheOneRunningCopyAndRecords) {
  const fs::path firstLog = path("first.err");
  const fs::path gate = path("teardown-may-end");
  auto first = launch(firstLog);
  ASSERT_TRUE(first);
  ASSERT_TRUE(await(*first, "ready")) << readText(firstLog);
  ASSERT_TRUE(first->write("panel\nrefusing\n"));
  ASSERT_TRUE(await(*first, "refusing shown")) << readText(firstLog);
  // The first copy's teardown lasts until the test lets it end, so the second start surely meets
  // a copy that is quitting.
  ASSERT_TRUE(first->write("hold teardown " + gate.string() + "\n"));
  ASSERT_TRUE(await(*first, "teardown held")) << readText(firstLog);

  ASSERT_TRUE(first->write("quit\n"));
  ASSERT_TRUE(await(*first, "quitting"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return contains(readText(firstLog), "ending ("); }, 5000)) << readText(firstLog);
  const fs::path secondLog = path("second.err");
  auto second = launch(secondLog);
  ASSERT_TRUE(second);
  ASSERT_FALSE(first->wait(0ms)) << "the first copy ended before the second start\n" << readText(firstLog);
  first->kill(SIGTERM);  // a second request during the quit
  // While the first copy holds the lock, the second waits: alive, and not yet running.
  QTest::qWait(2000);
  EXPECT_FALSE(second->wait(0ms)) << "the second start gave up\n" << readText(secondLog);
  EXPECT_FALSE(contains(readText(secondLog), "bootstrap started"))
      << "the second copy ran beside the quitting one\n" << readText(secondLog);
  ASSERT_FALSE(first->wait(0ms)) << "the first copy ended before the second start met it\n" << readText(firstLog);

  std::ofstream(gate).put('\n');
  expectCleanExit(*first, firstLog);
  ASSERT_TRUE(await(*second, "ready", 45s)) << "the second start did not become the running copy\n"
                                            << readText(secondLog);
  ASSERT_TRUE(second->write("record\n"));
  EXPECT_TRUE(await(*second, "recording")) << readText(secondLog);
  second->kill(SIGTERM);
  expectCleanExit(*second, secondLog);
}

// Signed in, with a backend that takes the connection and never answers: the launch's account
// check must not hold the quit (a logout on a bad network).
TEST_F(ApplicationQuitProcess, ASignalWhileTheBackendNeverAnswersEndsAtOnce) {
  for (const char* route : {standin::routes::kMe, standin::routes::kNotes}) {
    server_.scriptAlways(route, standin::StandinReply::withFault(standin::StandinReply::Fault::hang));
  }
  const fs::path log = path("unanswered.err");
  QElapsedTimer sinceStart;
  sinceStart.start();
  auto app = launch(log);
  ASSERT_TRUE(app);
  ASSERT_TRUE(server_.waitForHeld(1, 30s)) << "the account check never reached the backend\n" << readText(log);
  QTest::qWait(static_cast<int>(std::max<qint64>(0, 4000 - sinceStart.elapsed())));

  app->kill(SIGTERM);
  QElapsedTimer ending;
  ending.start();
  expectCleanExit(*app, log, 2s);
  EXPECT_LT(ending.elapsed(), 2000);
  server_.clearScripts();
  server_.releaseHeld();
}

// The end comes while the engine starts: the quit waits for the start, then drops the recording
// (its folder stays for the next start), and nothing is left running.
TEST_F(ApplicationQuitProcess, AnEndWhileARecordingStartsWaitsForTheStartAndEndsCleanly) {
  const fs::path log = path("starting.err");
  auto app = launch(log);
  ASSERT_TRUE(app);
  ASSERT_TRUE(await(*app, "ready")) << readText(log);
  ASSERT_TRUE(app->write("record and end\n"));
  ASSERT_TRUE(await(*app, "ending while starting")) << readText(log);
  expectCleanExit(*app, log);
  const std::string text = readText(log);
  EXPECT_TRUE(contains(text, "quit waits for the recording to settle (starting")) << text;
  EXPECT_TRUE(contains(text, "recording started")) << "the start was cut short\n" << text;
  EXPECT_FALSE(contains(text, "shutting down while")) << text;
}

TEST_F(ApplicationQuitProcess, AQuitDuringAnUploadThatNeverEndsExitsAndKeepsTheUploadForTheNextStart) {
  server_.scriptAlways(standin::routes::kStoragePut, standin::StandinReply::withFault(standin::StandinReply::Fault::hang));
  const fs::path log = path("hanging.err");
  auto app = launch(log);
  ASSERT_TRUE(app);
  ASSERT_TRUE(await(*app, "ready")) << readText(log);
  recordOnce(*app, log);
  ASSERT_TRUE(server_.waitForHeld(1, 30s)) << "the upload never reached the storage\n" << readText(log);

  app->write("quit\n");
  expectCleanExit(*app, log);

  // The next start uploads it.
  server_.clearScripts();
  server_.releaseHeld();
  const fs::path nextLog = path("next.err");
  auto next = launch(nextLog);
  ASSERT_TRUE(next);
  ASSERT_TRUE(await(*next, "ready")) << readText(nextLog);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        for (const std::string& id : server_.model().recordingIds()) {
          const auto recording = server_.model().recording(id);
          if (recording && recording->completeBody) return true;
        }
        return false;
      },
      60000))
      << readText(nextLog);
  next->kill(SIGTERM);
  expectCleanExit(*next, nextLog);
}

// Outside the retried real-time tests: nothing here depends on the machine's pace. A teardown that
// hangs (a worker that never returns) ends at the exit deadline, with its own status and a log line
// that says what still ran.
class ApplicationQuitBound : public ApplicationQuitProcess {};

TEST_F(ApplicationQuitBound, AHangingTeardownEndsAtTheDeadlineAndSaysSo) {
  const fs::path log = path("hung.err");
  auto app = launch(log);
  ASSERT_TRUE(app);
  ASSERT_TRUE(await(*app, "ready")) << readText(log);
  ASSERT_TRUE(app->write("hang teardown\n"));
  ASSERT_TRUE(await(*app, "teardown hangs")) << readText(log);
  ASSERT_TRUE(app->write("quit\n"));
  EXPECT_EQ(app->wait(QuitSequence::kExitBound + kExitWithin), QuitSequence::kRescuedStatus) << readText(log);
  const std::string text = readText(log);
  EXPECT_TRUE(contains(text, "ending with status 70 after 10000 ms of teardown; still running: ")) << text;
  EXPECT_TRUE(contains(text, " busy worker")) << "the worker that never returned is not named\n" << text;
}

}  // namespace
}  // namespace welm
