#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include "ChildMode.h"
#include "FakeNotificationServer.h"
#include "HubFixture.h"
#include "PrivateBus.h"
#include "PrivateSoundServer.h"
#include "ServiceGuard.h"
#include "Shell/ApplicationParts.h"

// The test passes this same name to FakeNotificationServer::start, so the two change together.
WELM_CHILD_MODE(hub_road_notifications) { return welm::test::fakeNotificationServerMain(args); }

namespace welm::test {
namespace {

using namespace std::chrono_literals;
using kvz::MeetingJob;

// Needs a living QCoreApplication, whose thread counts as the main one.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Notes on which thread each start, stop and recovery ran.
struct Threads {
  // Workers append while the test thread may read, so both sides take this lock.
  std::mutex mutex;
  // One entry for each start or stop in call order, true when it ran on the main thread.
  std::vector<bool> engineWorkOnMain;
  std::vector<bool> archiveWorkOnMain;
  void engine() {
    const std::lock_guard lock(mutex);
    engineWorkOnMain.push_back(onMainThread());
  }
  void archive() {
    const std::lock_guard lock(mutex);
    archiveWorkOnMain.push_back(onMainThread());
  }
};

class ThreadNotingEngine final : public RecordingEngine {
 public:
  ThreadNotingEngine(std::unique_ptr<RecordingEngine> inner, std::shared_ptr<Threads> threads)
      : inner_(std::move(inner)), threads_(std::move(threads)) {}
  void setCallbacks(Callbacks callbacks) override { inner_->setCallbacks(std::move(callbacks)); }
  void start(const std::string& id) override {
    // Noted before the call is passed on, so a start that throws still leaves its entry.
    threads_->engine();
    inner_->start(id);
  }
  kvz::FinishedRecording stop() override {
    threads_->engine();
    return inner_->stop();
  }
  // This call and the getters leave no entry, since the test compares the engine's list exactly.
  void cancelJoin() override { inner_->cancelJoin(); }
  double elapsedSeconds() const override { return inner_->elapsedSeconds(); }
  std::optional<std::string> systemAudioError() const override { return inner_->systemAudioError(); }

 private:
  std::unique_ptr<RecordingEngine> inner_;
  std::shared_ptr<Threads> threads_;
};

class ThreadNotingArchive final : public SessionArchive {
 public:
  ThreadNotingArchive(std::shared_ptr<SessionArchive> inner, std::shared_ptr<Threads> threads)
      : inner_(std::move(inner)), threads_(std::move(threads)) {}
  std::vector<std::string> unfinishedSessions() override {
    threads_->archive();
    return inner_->unfinishedSessions();
  }
  kvz::FinishedRecording recover(const std::string& id, int bitRate, std::stop_token cancel) override {
    threads_->archive();
    return inner_->recover(id, bitRate, cancel);
  }
  std::optional<std::filesystem::path> latestFinalFile() override { return inner_->latestFinalFile(); }

 private:
  std::shared_ptr<SessionArchive> inner_;
  std::shared_ptr<Threads> threads_;
};

class HubRoadOnRealPieces : public ClientFixture {
 protected:
  void TearDown() override {
    hub.reset();
    // The standard defaults are not owned by this fixture, so the flag is removed or it would
    // carry over into later tests.
    UserDefaults::standard().remove(QStringLiteral("kvz.mac.onboardingComplete"));
    ClientFixture::TearDown();
  }

  TemporaryDataHome dataHome;
  std::unique_ptr<RecorderController> hub;
};

TEST_F(HubRoadOnRealPieces, aRecordingTravelsFromTheRecordButtonToItsNote) {
  auto sound = PrivateSoundServer::start();
  WELM_REQUIRE_SERVICE(sound != nullptr, "pulseaudio could not start a private server");
  auto bus = PrivateBus::start();
  WELM_REQUIRE_SERVICE(bus != nullptr, "dbus-daemon could not start a private bus");
  auto notifications = FakeNotificationServer::start("hub_road_notifications", {"actions", "body"}, bus->address());
  ASSERT_NE(notifications, nullptr);
  QDBusConnection privateBus = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), QStringLiteral("hub-road"));
  ASSERT_TRUE(privateBus.isConnected());

  const std::filesystem::path tones = dataHome.path() / "tones";
  std::filesystem::create_directories(tones);
  WELM_REQUIRE_SERVICE(writeToneFile(tones / "near.wav", 440, 30, 0.5) && writeToneFile(tones / "far.wav", 1000, 30, 0.5),
                       "sox cannot write a tone");
  auto near = sound->play("micsink", tones / "near.wav", 200ms);
  auto far = sound->play("spk", tones / "far.wav", 200ms);
  ASSERT_TRUE(near && far);

  // An account paired with the stand-in, and the first run already done.
  await(client->adoptToken(QString::fromStdString(server.model().issueToken())));
  // The token has to be stored before this client goes, because the hub's client is built over the
  // same keychain and restores the account from there.
  await(client->keychainIdle());
  client.reset();
  UserDefaults::standard().setValue(QStringLiteral("kvz.mac.onboardingComplete"), true);

  ApplicationOptions options;
  options.apiBaseURL = standinUrl();
  options.clientStorage = APIClient::Storage{keychain, defaults()};
  options.soundServer = sound->address();
  // Both bus options lead to the private bus, which keeps the test's notifications off the
  // desktop's own.
  options.sessionBus = privateBus;
  options.systemBus = privateBus;  // no login manager here
  RecorderParts parts = makeApplicationParts(options);
  auto threads = std::make_shared<Threads>();
  // The capture copies the old factory before the assignment replaces it, so the wrapper calls the
  // real factory and not itself.
  parts.makeEngine = [inner = parts.makeEngine, threads]() -> std::unique_ptr<RecordingEngine> {
    return std::make_unique<ThreadNotingEngine>(inner(), threads);
  };
  parts.archive = std::make_shared<ThreadNotingArchive>(parts.archive, threads);
  int terminations = 0;
  parts.terminate = [&terminations] { ++terminations; };
  hub = std::make_unique<RecorderController>(std::move(parts));

  // The spy is attached before the bootstrap is asked for, so the signal cannot be missed.
  QSignalSpy finished(hub.get(), &RecorderController::bootstrapFinished);
  hub->bootstrapWhenLoopRuns();
  ASSERT_TRUE(eventually([&] { return finished.count() == 1; }, 30s));
  ASSERT_TRUE(hub->auth().state().isSignedIn());
  ASSERT_EQ(hub->signInWindow().window(), nullptr);

  std::vector<MeetingJob> jobs;
  QByteArray joinedHash;
  // Context object of the connection below. Declared after jobs and joinedHash, it is destroyed
  // before them, which cuts the connection before the handler could touch dead locals; the hub
  // itself lives on until TearDown.
  QObject scope;
  QObject::connect(hub.get(), &RecorderController::changed, &scope, [&] {
    // The signal also fires for other changes, so a job is added only when it differs from the
    // last one: queued, queued, uploading becomes queued, uploading. The empty check comes first
    // because back() needs an element.
    if (hub->jobs().job && (jobs.empty() || !(jobs.back() == *hub->jobs().job))) jobs.push_back(*hub->jobs().job);
    // The joined file is read once it exists: the session folder goes once the backend has it.
    if (joinedHash.isEmpty() && hub->lastRecording()) {
      QFile joined(QString::fromStdString(hub->lastRecording()->fileURL.string()));
      // If the file cannot be opened yet, the hash stays empty and the next change tries again.
      if (joined.open(QIODevice::ReadOnly)) joinedHash = QCryptographicHash::hash(joined.readAll(), QCryptographicHash::Sha256).toHex();
    }
  });

  hub->startRecording();
  ASSERT_TRUE(eventually([&] { return hub->isRecording(); }, 30s)) << hub->flashMessage().value_or(QString()).toStdString();
  QTest::qWait(3000);
  // Three seconds were waited, so the bound of two leaves room for a slow start of the count.
  EXPECT_GT(hub->elapsed(), 2);
  hub->stopRecording();
  ASSERT_TRUE(eventually([&] { return !jobs.empty() && jobs.back().as<MeetingJob::Ready>() != nullptr; }, 60s))
      << hub->flashMessage().value_or(QString()).toStdString();

  ASSERT_FALSE(jobs.empty());
  EXPECT_EQ(jobs.front(), MeetingJob::queued(1));
  // The fraction is optional, so an uploading state without one is passed over and at least one
  // with a value must turn up.
  const auto uploading = std::find_if(jobs.begin(), jobs.end(), [](const MeetingJob& job) {
    const auto* u = job.as<MeetingJob::Uploading>();
    return u && u->fraction.has_value();
  });
  EXPECT_NE(uploading, jobs.end()) << "uploading with a fraction";
  EXPECT_TRUE(std::any_of(jobs.begin(), jobs.end(), [](const MeetingJob& job) {
    return job.as<MeetingJob::Processing>() != nullptr;
  }));
  const auto* ready = jobs.back().as<MeetingJob::Ready>();
  ASSERT_NE(ready, nullptr);

  const auto ids = server.model().recordingIds();
  ASSERT_EQ(ids.size(), 1u);
  const auto recording = server.model().recording(ids[0]);
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->noteId, std::optional<std::string>(ready->noteId));
  ASSERT_FALSE(joinedHash.isEmpty());
  EXPECT_EQ(recording->uploadSha256, joinedHash.toStdString()) << "the stand-in holds the joined file's bytes";
  ASSERT_TRUE(hub->lastRecording());
  // The folder may go a little after the job turns ready, hence the wait.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(hub->lastRecording()->fileURL.parent_path()); }))
      << "the session folder is released";

  // Waits up to ten seconds for the note's notification, then keeps listening until one second
  // passes with nothing new, so a duplicate would raise the count to two. Notifications without
  // the title are read but not counted.
  int noteNotifications = 0;
  while (auto notify = notifications->nextNotify(noteNotifications == 0 ? 10s : 1s)) {
    if (notify->summary.contains(QString::fromStdString(ready->title)) ||
        notify->body.contains(QString::fromStdString(ready->title))) {
      ++noteNotifications;
    }
  }
  EXPECT_EQ(noteNotifications, 1);

  const std::lock_guard lock(threads->mutex);
  // Exactly two entries are expected, so an extra start or stop fails here as well as one on the
  // main thread.
  EXPECT_EQ(threads->engineWorkOnMain, (std::vector<bool>{false, false})) << "start and stop (the join) on workers";
  // The loop below would pass on an empty list, so this makes sure a scan took place at all.
  ASSERT_FALSE(threads->archiveWorkOnMain.empty());
  for (bool main : threads->archiveWorkOnMain) EXPECT_FALSE(main) << "the session scan ran on a worker";
  EXPECT_EQ(terminations, 0);
}

}  // namespace
}  // namespace welm::test
