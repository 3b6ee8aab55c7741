#pragma once
// A signed-in API client over the stand-in backend, a private data home, and an upload queue
// with a fake path monitor and a fake sleeper, for the upload queue suites.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "AwaitTask.h"
#include "Capture/RecordingStore.h"
#include "ClientFixture.h"
#include "EventLoopWait.h"
#include "FakePathMonitor.h"
#include "FakeSleeper.h"
#include "Upload/UploadQueue.h"
#include "Upload/UploadStore.h"
#include "KVZCore/Upload/UploadQueueNaming.h"
#include "UploadTestSupport.h"

namespace welm::test {

namespace routes = welm::standin::routes;

// What onFailed reported: the item, the "lastFailure" written and the message.
struct FailedReport {
  std::string fileName;
  std::string lastFailure;
  std::string message;
  bool operator==(const FailedReport&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FailedReport& f) {
  return out << "{" << f.fileName << ", " << f.lastFailure << ", " << f.message << "}";
}

class UploadQueueFixture : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    if (HasFatalFailure()) return;
    const std::string token = server.model().issueToken();
    await(client->adoptToken(QString::fromStdString(token)));
    userId = client->userId().value_or(QString()).toStdString();
    ASSERT_FALSE(userId.empty());
    makeQueue();
    server.clearLog();
  }

  void TearDown() override {
    for (bool main : onMainThread) EXPECT_TRUE(main) << "a callback ran off the main thread";
    queue.reset();
    server.releaseHeld();
    ClientFixture::TearDown();
  }

  // A new queue over the fixture's client; sleeps up to `endAtOnceUpTo` end by themselves.
  void makeQueue(std::chrono::milliseconds endAtOnceUpTo = std::chrono::seconds(4)) {
    queue.reset();
    sleeper = std::make_shared<FakeSleeper>(endAtOnceUpTo);
    auto fakeMonitor = std::make_unique<FakePathMonitor>();
    monitor = fakeMonitor.get();
    queue = std::make_unique<UploadQueue>(*client, std::move(fakeMonitor), sleeper);
    queue->setOnAdmitted([this](const kvz::PendingUploadManifest& item, const std::string& id) {
      onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
      admitted.push_back({item.fileName, id});
    });
    queue->setOnFailed([this](const kvz::PendingUploadManifest& m, const kvz::UploadFailure&, const std::string& message) {
      onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
      failed.push_back({m.fileName, m.lastFailure.value_or(""), message});
    });
    queue->setOnUploadStarted([this](const kvz::PendingUploadManifest& item) {
      onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
      started.push_back(item.fileName);
    });
    queue->setOnUploadProgress([this](double fraction) {
      onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
      progress.push_back(fraction);
    });
  }

  // A finished recording in its session folder, queued for upload under the signed-in account.
  // Returns its "fileName".
  std::string enqueue(const std::string& localId, const std::string& bytes = "recorded audio", double seconds = 90,
                      std::optional<std::string> owner = std::nullopt) {
    const std::filesystem::path session = RecordingStore::sessionDirectory(localId, true);
    kvz::FinishedRecording recording;
    recording.id = localId;
    recording.fileURL = session / "recording.m4a";
    writeAll(recording.fileURL, bytes);
    recording.duration = seconds;
    recording.startedAt = kvz::Date(std::chrono::seconds(1714558500 + static_cast<int>(++enqueued_)));
    const auto result = UploadStore::enqueue(recording, owner ? owner : std::optional<std::string>(userId),
                                             kvz::MeetingType::general, std::nullopt, std::nullopt);
    EXPECT_EQ(result.kind(), UploadStore::EnqueueResult::Kind::queued);
    return kvz::UploadQueueNaming::fileName(localId);
  }

  std::filesystem::path sessionOf(const std::string& localId) const { return RecordingStore::rootDirectory() / localId; }
  std::filesystem::path uploads() const { return home.uploads(); }
  bool hasFiles(const std::string& fileName) const {
    return std::filesystem::exists(uploads() / fileName) && std::filesystem::exists(uploads() / (fileName + ".json"));
  }

  // The routes of the logged requests, in order.
  std::vector<std::string> routesLogged() const {
    std::vector<std::string> out;
    for (const auto& request : server.requests()) out.push_back(request.route);
    return out;
  }

  // Runs the event loop until `done` or the deadline; false on time-out.
  static bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    return test::waitUntil(done, deadline);
  }
  // Kicks and waits until the runner's body has ended.
  bool kickAndWait(std::optional<std::string> force = std::nullopt) {
    queue->kick(std::move(force));
    return waitUntil([this] { return !queue->isRunning(); });
  }

  std::vector<std::chrono::milliseconds> sleeps() const { return sleeper->requested(); }

  TemporaryDataHome home;  // before everything that touches the data root
  std::string userId;
  std::shared_ptr<FakeSleeper> sleeper;
  FakePathMonitor* monitor = nullptr;
  std::unique_ptr<UploadQueue> queue;
  std::vector<std::pair<std::string, std::string>> admitted;
  std::vector<FailedReport> failed;
  std::vector<std::string> started;
  std::vector<double> progress;
  std::vector<bool> onMainThread;

 private:
  int enqueued_ = 0;
};

}  // namespace welm::test
