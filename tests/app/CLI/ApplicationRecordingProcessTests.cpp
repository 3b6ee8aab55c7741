// The real `welm` program recording because a call program took the microphone: its own sound
// server, bus (with a fake notification server and an unlocked keyring holding a token the
// stand-in knows) and folders, so nothing is shared with other tests or the test services.
#include <csignal>
#include <filesystem>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "ChildMode.h"
#include "FakeNotificationServer.h"
#include "KVZCore/Detection/DetectorSettings.h"
#include "Platform/UserDefaults.h"
#include "Platform/UserDefaultsStore.h"
#include "PrivateBus.h"
#include "PrivateKeyring.h"
#include "PrivateSoundServer.h"
#include "ScopedEnv.h"
#include "ServiceGuard.h"
#include "StandinServer.h"
#include "WelmProcess.h"

// The mode name has to match the one SetUp passes to FakeNotificationServer::start.
WELM_CHILD_MODE(app_process_notifications) { return welm::test::fakeNotificationServerMain(args); }

namespace welm {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::ChildProcess;
using test::FakeNotificationServer;
using test::countOf;
using test::waitForText;

// nextPrompt compares titles for equality, so a changed wording in the program shows up here as a
// timeout, not as a text mismatch.
const QString kStartTitle = QStringLiteral("통화가 시작된 것 같아요");
const QString kStartBody = QStringLiteral("Zoom이(가) 마이크를 쓰고 있어요. 녹음을 시작할까요?");
const QString kEndTitle = QStringLiteral("통화가 끝난 것 같아요. 녹음을 마칠까요?");

// The key a user's click sends: the prompt's first button, else the body.
std::string buttonOf(const FakeNotificationServer::Notify& notify) {
  // Actions are a flat list of key and label in turn, so two entries make one button and the first
  // entry is its key. For example {"yes", "Yes"} gives "yes", and an empty list gives "default",
  // the key for a click on the body.
  return notify.actions.size() >= 2 ? notify.actions.at(0).toStdString() : "default";
}

class ApplicationRecordingProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    sound_ = test::PrivateSoundServer::start();
    WELM_REQUIRE_SERVICE(sound_ != nullptr, "pulseaudio could not start a private server");
    bus_ = test::PrivateBus::start();
    WELM_REQUIRE_SERVICE(bus_ != nullptr, "dbus-daemon could not start a private bus");
    // The keyring and the notification server both take the private bus's address, so the bus has
    // to be running before either of them.
    keyring_ = test::PrivateKeyring::start(bus_->address());
    WELM_REQUIRE_SERVICE(keyring_ != nullptr, "gnome-keyring could not start on a private bus");
    notifications_ = FakeNotificationServer::start("app_process_notifications", {"actions", "body"}, bus_->address());
    ASSERT_NE(notifications_, nullptr);
    ASSERT_TRUE(server_.start());

    // Paired: a token the stand-in knows, where the program reads it.
    const std::string token = server_.model().issueToken();
    // The two attributes are the lookup key: with another service or account name the program
    // would find no token and start unpaired.
    ASSERT_TRUE(keyring_->store({{"service", "co.quorvane.kvz"}, {"account", "auth_token"}}, token));

    for (const char* folder : {"home", "config", "data", "cache", "state", "run", "programs"}) {
      fs::create_directories(path(folder));
    }
    // XDG_RUNTIME_DIR has to be accessible to its owner alone. create_directories applies the
    // umask and usually leaves more open, so the mode is set outright.
    fs::permissions(path("run"), fs::perms::owner_all);
    // The environment has to be complete before launch, because a child gets its copy when it
    // starts. The services above were started before these changes.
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

    // The first run is done, and a call counts as over after 5 quiet seconds.
    const UserDefaults defaults(QString::fromStdString((path("config") / "Welm" / "Welm.conf").string()));
    defaults.setValue(QStringLiteral("kvz.mac.onboardingComplete"), true);
    kvz::DetectorSettings settings;
    // This value sets the scale for the waits in the tests: the 10 s without an end prompt is
    // twice as long as this limit.
    settings.silenceSeconds = 5;
    UserDefaultsStore store(defaults);
    // Saved to the file under the private XDG_CONFIG_HOME before any launch, so the program finds
    // the settings at its first read.
    settings.save(&store);

    // A copy of the recorder named like a call program.
    zoomProgram_ = path("programs") / "zoom";
    // The copy gets a new file name, so the process shows up as `zoom` while it behaves as an
    // ordinary PulseAudio client.
    fs::copy_file("/usr/bin/pacat", zoomProgram_);
    fs::permissions(zoomProgram_, fs::perms::owner_all);
  }

  fs::path path(const std::string& name) const { return fs::path(root_.path().toStdString()) / name; }
  static QByteArray bytes(const fs::path& folder) { return QByteArray::fromStdString(folder.string()); }

  // Starts `welm` and waits until its bootstrap finished; its log goes to `log`.
  std::optional<ChildProcess> launch(const fs::path& log) {
    // The program's stderr goes to `log`, which is what the waits and the failure messages read.
    auto app = test::startWelm({}, root_.path().toStdString(), log);
    if (!app) {
      // ASSERT macros only work in functions returning void, so the failure is recorded here and
      // the empty result lets the caller's ASSERT_TRUE stop the test.
      ADD_FAILURE() << "welm did not start";
      return std::nullopt;
    }
    if (!waitForText(log, "bootstrap finished", 30s)) {
      ADD_FAILURE() << "no bootstrap:\n" << test::readText(log);
      return std::nullopt;
    }
    return app;
  }

  std::optional<ChildProcess> startZoom() const {
    // pacat plays unless told to record, hence --record. The audio is thrown away; what counts is
    // that the stream stays open until the test kills the process.
    return ChildProcess::start(
        {zoomProgram_.string(), "--record", "--device=mic", "--server=" + sound_->address(), "/dev/null"});
  }

  // The next prompt of the given title, skipping other notifications (a finished note's).
  std::optional<FakeNotificationServer::Notify> nextPrompt(const QString& title, std::chrono::milliseconds timeout) {
    // One deadline covers the whole search, so skipped notifications use up the same time. With a
    // 30 s timeout and an unrelated notification after 12 s, the next wait gets about 18 s.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      auto notify = notifications_->nextNotify(left);
      if (!notify) return std::nullopt;
      // A notification with another title is taken from the queue and dropped, so a later call
      // cannot find it again.
      if (notify->summary == title) return notify;
    }
  }

  // Whether the stand-in received a recording's audio.
  bool uploadArrives(std::chrono::milliseconds timeout) {
    // qWaitFor keeps handling this thread's Qt events between checks, which a plain sleep would
    // not do.
    return QTest::qWaitFor(
        [&] {
          for (const std::string& id : server_.model().recordingIds()) {
            const auto recording = server_.model().recording(id);
            // The first uploaded bytes are enough; this does not wait for the upload to be
            // complete.
            if (recording && recording->uploadedBytes > 0) return true;
          }
          return false;
        },
        static_cast<int>(timeout.count()));
  }

  QTemporaryDir root_;
  std::unique_ptr<test::PrivateSoundServer> sound_;
  std::unique_ptr<test::PrivateBus> bus_;
  std::unique_ptr<test::PrivateKeyring> keyring_;
  std::unique_ptr<FakeNotificationServer> notifications_;
  standin::StandinServer server_;
  test::ScopedEnv env_;
  fs::path zoomProgram_;
};

// Walks through a whole call: prompt, forged click, real click, a silent stretch with the
// microphone still held, the call program's end, the end prompt and the upload.
TEST_F(ApplicationRecordingProcess, ACallProgramsPromptsStartAndStopARecordingThatReachesTheBackend) {
  const fs::path log = path("welm.err");
  auto app = launch(log);
  ASSERT_TRUE(app);

  auto zoom = startZoom();
  ASSERT_TRUE(zoom);
  const auto start = nextPrompt(kStartTitle, 30s);
  ASSERT_TRUE(start) << test::readText(log);
  EXPECT_EQ(start->body, kStartBody);

  // The prompt's id clicked by a connection that is not the notification server.
  {
    // A named connection of its own has its own unique bus name, so the signal's sender differs
    // from the notification server's.
    QDBusConnection other = QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), "forger");
    ASSERT_TRUE(other.isConnected());
    QDBusMessage forged = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                     "ActionInvoked");
    // Id and button key are those of the real prompt, which leaves the sender as the only reason
    // to ignore the click.
    forged << start->id << QString::fromStdString(buttonOf(*start));
    ASSERT_TRUE(other.send(forged));
    // A call answered after the signal: the bus has the signal before the connection closes.
    const QDBusMessage barrier = other.call(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
    ASSERT_EQ(barrier.type(), QDBusMessage::ReplyMessage);
  }
  // Done after the block because a connection stays open while a QDBusConnection object still
  // refers to it.
  QDBusConnection::disconnectFromBus("forger");
  EXPECT_FALSE(waitForText(log, "recording started", 3s)) << "a forged click started a recording";

  // The same prompt still has to work, so the ignored signal must not have used it up.
  ASSERT_TRUE(notifications_->invokeAction(start->id, buttonOf(*start)));
  ASSERT_TRUE(waitForText(log, "recording started", 30s)) << test::readText(log);

  // Both channels are silent, yet the call program still holds the microphone.
  EXPECT_FALSE(nextPrompt(kEndTitle, 10s)) << "an end prompt while the call went on";

  // Ending the process releases the microphone, the change the end prompt depends on.
  zoom->kill(SIGTERM);
  EXPECT_TRUE(zoom->wait(5s));
  const auto end = nextPrompt(kEndTitle, 30s);
  ASSERT_TRUE(end) << test::readText(log);
  ASSERT_TRUE(notifications_->invokeAction(end->id, buttonOf(*end)));
  EXPECT_TRUE(uploadArrives(60s)) << test::readText(log);
  EXPECT_FALSE(nextPrompt(kEndTitle, 2s)) << "a second end prompt";

  app->kill(SIGTERM);
  EXPECT_EQ(app->wait(5s), 0) << test::readText(log);
  const std::string text = test::readText(log);
  // Covers the whole run, so a second recording started at any point would show here.
  EXPECT_EQ(countOf(text, "recording started"), 1u) << text;
}

// The first process is ended in the middle of a recording, and a second one on the same folders
// has to find the session and deliver it.
TEST_F(ApplicationRecordingProcess, EndingWhileRecordingExitsCleanlyAndTheNextStartRecoversTheSession) {
  const fs::path firstLog = path("first.err");
  auto first = launch(firstLog);
  ASSERT_TRUE(first);
  auto zoom = startZoom();
  ASSERT_TRUE(zoom);
  const auto start = nextPrompt(kStartTitle, 30s);
  ASSERT_TRUE(start) << test::readText(firstLog);
  ASSERT_TRUE(notifications_->invokeAction(start->id, buttonOf(*start)));
  ASSERT_TRUE(waitForText(firstLog, "recording started", 30s)) << test::readText(firstLog);
  // Lets some audio build up, so the next start has something to recover.
  QTest::qWait(3000);

  const auto asked = std::chrono::steady_clock::now();
  first->kill(SIGTERM);
  EXPECT_EQ(first->wait(5s), 0) << test::readText(firstLog);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  // With the call program gone, the second start meets no running call and has only the old
  // session to deal with.
  zoom->kill(SIGTERM);
  EXPECT_TRUE(zoom->wait(5s));
  // This makes the later check meaningful: whatever arrives after the second launch comes from the
  // recovered session.
  EXPECT_TRUE(server_.model().recordingIds().empty()) << "nothing was delivered before the end";

  // A separate file, so text left by the first process cannot satisfy the waits for the second.
  const fs::path secondLog = path("second.err");
  auto second = launch(secondLog);
  ASSERT_TRUE(second);
  EXPECT_TRUE(waitForText(secondLog, "recovered 1 of 1 interrupted sessions", 30s)) << test::readText(secondLog);
  EXPECT_TRUE(uploadArrives(60s)) << test::readText(secondLog);
  second->kill(SIGTERM);
  EXPECT_EQ(second->wait(5s), 0) << test::readText(secondLog);
}

}  // namespace
}  // namespace welm
