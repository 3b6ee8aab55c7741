// The whole update as a user meets it: build 1 is installed from this build folder into a
// temporary prefix and runs, build 2 is signed and served from 127.0.0.1, the user accepts it in
// the controller's dialog, and afterwards exactly one copy runs: the new one. The running old copy
// is this test: it holds the instance lock, counts itself older than this build, and quits when the
// controller asks, as the application does through its quit item. Build 2 is this build folder's
// program again, a new file in a new tree; its version is the one the feed offers.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BuildConfig.h"
#include "ChildProcess.h"
#include "FakeSleeper.h"
#include "Menu/UpdateController.h"
#include "Platform/SingleInstance.h"
#include "ScopedEnv.h"
#include "Platform/TimerSleeper.h"
#include "Update/PrefixSwap.h"
#include "Update/UpdaterService.h"
#include "UpdateFixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace welm::test;
using Dialog = welm::UpdatePresenter::Dialog;

namespace {

// The user, who accepts every offered update.
class AcceptingPresenter final : public welm::UpdatePresenter {
 public:
  QCoro::Task<bool> show(Dialog dialog, QString version) override {
    shown.emplace_back(dialog, version);
    co_return dialog == Dialog::found;
  }
  std::vector<std::pair<Dialog, QString>> shown;
};

// The version build 1 claims: older than this build.
constexpr const char* kOldVersion = "0.0.1";

// Build 2: the installed tree with a file of its own, or, when `startable` is false, a tree whose
// program ends at once.
void makeBuildTwo(const fs::path& tree, bool startable) {
  fs::copy(installedBuild(), tree, fs::copy_options::recursive);
  std::ofstream(tree / "share" / "welm" / "build-2") << "2\n";
  if (!startable) {
    const fs::path program = tree / "bin" / "welm";
    fs::remove(program);
    std::ofstream(program) << "#!/bin/sh\nexit 1\n";
    fs::permissions(program, fs::perms(0755));
  }
  std::ofstream(tree / "share" / "welm" / "install.json", std::ios::trunc)
      << R"({"version":")" << welm::build::kVersion << R"(","build":""})" << "\n";
}

ino_t inodeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Processes whose program lies under `folder`, with what /proc says their program is.
std::vector<std::pair<pid_t, std::string>> processesUnder(const fs::path& folder) {
  std::vector<std::pair<pid_t, std::string>> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    const std::string exe = fs::read_symlink(entry.path() / "exe", unreadable).string();
    if (unreadable || exe.rfind(folder.string() + "/", 0) != 0) continue;
    found.emplace_back(std::stoi(name), exe);
  }
  return found;
}

class UpdateRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    root = fs::path(root_.path().toStdString());
    prefix = root / "install" / "welm";
    fs::create_directories(prefix.parent_path());
    fs::copy(installedBuild(), prefix, fs::copy_options::recursive);
    before = listing(prefix);
    // Private folders for both copies: the instance lock, settings, data.
    for (const char* folder : {"run", "home", "config", "data", "cache", "state"}) fs::create_directories(root / folder);
    ::chmod((root / "run").c_str(), 0700);
    env.set("XDG_RUNTIME_DIR", QByteArray::fromStdString((root / "run").string()));
    env.set("HOME", QByteArray::fromStdString((root / "home").string()));
    env.set("XDG_CONFIG_HOME", QByteArray::fromStdString((root / "config").string()));
    env.set("XDG_DATA_HOME", QByteArray::fromStdString((root / "data").string()));
    env.set("XDG_CACHE_HOME", QByteArray::fromStdString((root / "cache").string()));
    env.set("XDG_STATE_HOME", QByteArray::fromStdString((root / "state").string()));
    instanceFolder = QString::fromStdString((root / "run" / "welm").string());
  }

  void TearDown() override {
    for (const auto& [pid, exe] : processesUnder(root)) ::kill(pid, SIGTERM);
    QElapsedTimer waited;
    waited.start();
    while (!processesUnder(root).empty() && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (const auto& [pid, exe] : processesUnder(root)) ::kill(pid, SIGKILL);
  }

  // Serves build 2 as a signed archive, at once or taking about `downloadSeconds`; the feed's
  // address.
  std::string offerBuildTwo(bool startable, std::optional<double> downloadSeconds = std::nullopt) {
    const fs::path tree = root / "build2";
    makeBuildTwo(tree, startable);
    const std::string archive = makeTarOf(tree, root / "build2.tar");
    fs::remove_all(tree);
    fs::remove(root / "build2.tar");
    if (downloadSeconds) {
      server.serveSlowly("/welm.tar", archive, static_cast<std::size_t>(static_cast<double>(archive.size()) / *downloadSeconds));
    } else {
      server.serve("/welm.tar", archive);
    }
    server.serve("/feed.json", feedFor(welm::build::kVersion, "welm.tar", archive.size(), sign(archive)));
    return server.url("/feed.json");
  }

  welm::Updater::Options oldCopyOptions(const std::string& feed) const {
    welm::Updater::Options options;
    options.feedUrl = feed;
    options.publicKey = welm::build::kUpdatePublicKey;
    options.currentVersion = kOldVersion;
    options.prefix = prefix;
    options.dpkgInfoDir = root / "no-dpkg";
    return options;
  }

  // The old copy: holds the lock, accepts the update in the dialog and quits when asked.
  // Returns once it quit or the dialogs ended.
  void runOldCopy(const std::string& feed) {
    auto instance = std::make_unique<welm::SingleInstance>(instanceFolder);
    ASSERT_TRUE(instance->becomePrimary());
    welm::UpdateController controller(std::make_shared<welm::UpdaterService>(oldCopyOptions(feed)), presenter,
                                      std::make_shared<FakeSleeper>(), [] { return false; });
    QObject::connect(&controller, &welm::UpdateController::quitRequested, [&] {
      quitAsked = true;
      instance.reset();
    });
    controller.checkForUpdates();
    QElapsedTimer waited;
    waited.start();
    auto ended = [&] { return quitAsked || presenter->shown.size() > 1; };
    while (!ended() && waited.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(ended()) << "the update did not end";
    stillPrimary = instance != nullptr && instance->isPrimary();
  }

  QTemporaryDir root_;
  fs::path root;
  fs::path prefix;
  std::map<std::string, std::string> before;
  ScopedEnv env;
  QString instanceFolder;
  FeedServer server;
  std::shared_ptr<AcceptingPresenter> presenter = std::make_shared<AcceptingPresenter>();
  bool quitAsked = false;
  bool stillPrimary = false;
};

// Children of this process that ended and were never reaped.
std::vector<pid_t> zombieChildren() {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (state == 'Z' && parent == ::getpid()) found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

void turnEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < timeout.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

TEST_F(UpdateRestart, TheNewBuildReplacesTheRunningCopy) {
  const fs::path program = prefix / "bin" / "welm";
  const ino_t buildOne = inodeOf(program);
  const std::string feed = offerBuildTwo(true);
  runOldCopy(feed);
  ASSERT_EQ(presenter->shown.size(), 1u);
  EXPECT_EQ(presenter->shown[0].first, Dialog::found);
  EXPECT_EQ(presenter->shown[0].second.toStdString(), welm::build::kVersion);
  ASSERT_TRUE(quitAsked);

  // Within 30 s the new copy holds the lock: a later start is handed to it.
  QElapsedTimer waited;
  waited.start();
  while (welm::SingleInstance::forward(instanceFolder, {}) != welm::SingleInstance::ForwardResult::delivered &&
         waited.elapsed() < 30000) {
    std::this_thread::sleep_for(100ms);
  }
  auto running = processesUnder(root);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].second, program.string()) << "not the installed file, or deleted";
  EXPECT_EQ(inodeOf("/proc/" + std::to_string(running[0].first) + "/exe"), inodeOf(program));
  EXPECT_NE(inodeOf(program), buildOne);
  EXPECT_TRUE(fs::exists(prefix / "share" / "welm" / "build-2"));

  auto second = ChildProcess::start({program.string()});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->wait(30s), 0);
  running = processesUnder(root);
  ASSERT_EQ(running.size(), 1u);

  // The new copy finds nothing newer on the same feed.
  ScopedEnv feedEnv("WELM_UPDATE_FEED_URL", QByteArray::fromStdString(feed));
  auto check = ChildProcess::start({program.string(), "--update-test", "--timeout", "30"});
  ASSERT_TRUE(check);
  const std::string output = check->readToEnd(60s);
  EXPECT_EQ(check->wait(30s), 3) << output;
  EXPECT_NE(output.find("update-test: no update found ("), std::string::npos) << output;
  EXPECT_EQ(namesIn(prefix.parent_path()), std::vector<std::string>{"welm"});
}

TEST_F(UpdateRestart, ANewBuildThatCannotStartIsRolledBackAndTheOldCopyKeepsRunning) {
  runOldCopy(offerBuildTwo(false));
  ASSERT_EQ(presenter->shown.size(), 2u);
  EXPECT_EQ(presenter->shown[1].first, Dialog::failed);
  EXPECT_FALSE(quitAsked);
  EXPECT_TRUE(stillPrimary);
  EXPECT_TRUE(processesUnder(root).empty());
  EXPECT_EQ(listing(prefix), before);
  EXPECT_EQ(namesIn(prefix.parent_path()), std::vector<std::string>{"welm"});
}

// The user quits 3 s into a slow download: the download stops at once, nothing was swapped or
// started, nothing is left beside the prefix, and nothing comes back later.
TEST_F(UpdateRestart, QuitDuringTheDownloadEndsItPromptlyAndNothingComesBack) {
  const std::string feed = offerBuildTwo(true, 60.0);
  const fs::path archive = welm::prefix_swap::archivePath(prefix);
  {
    auto instance = std::make_unique<welm::SingleInstance>(instanceFolder);
    ASSERT_TRUE(instance->becomePrimary());
    auto controller = std::make_unique<welm::UpdateController>(
        std::make_shared<welm::UpdaterService>(oldCopyOptions(feed)), presenter,
        std::make_shared<welm::TimerSleeper>(), [] { return false; });
    controller->checkForUpdates();
    turnEventLoopUntil([&] { return fs::exists(archive); }, 30s);
    ASSERT_TRUE(fs::exists(archive));
    turnEventLoopUntil([] { return false; }, 3s);
    QElapsedTimer quitting;
    quitting.start();
    // The hub's quit and the application's exit: the controller goes, the instance lock is let
    // go, and the exit waits for the worker threads.
    controller.reset();
    instance.reset();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_LT(quitting.elapsed(), 2000);
  }
  // Long enough for the rest of the download, were it still running.
  turnEventLoopUntil([] { return false; }, 5s);
  EXPECT_EQ(presenter->shown.size(), 1u) << "a dialog after quitting";
  EXPECT_TRUE(processesUnder(root).empty());
  EXPECT_EQ(listing(prefix), before);
  EXPECT_EQ(namesIn(prefix.parent_path()), std::vector<std::string>{"welm"});
  EXPECT_TRUE(zombieChildren().empty());
}

// A recording starts while build 2 downloads: nothing is swapped while it runs; once it stopped,
// build 2 goes in place and is the one copy running.
TEST_F(UpdateRestart, ARecordingDuringTheDownloadDefersTheSwapUntilItStops) {
  const fs::path program = prefix / "bin" / "welm";
  const ino_t buildOne = inodeOf(program);
  const std::string feed = offerBuildTwo(true, 4.0);
  const fs::path archive = welm::prefix_swap::archivePath(prefix);
  auto instance = std::make_unique<welm::SingleInstance>(instanceFolder);
  ASSERT_TRUE(instance->becomePrimary());
  bool recording = false;
  welm::UpdateController controller(std::make_shared<welm::UpdaterService>(oldCopyOptions(feed)), presenter,
                                    std::make_shared<welm::TimerSleeper>(), [&] { return recording; });
  QObject::connect(&controller, &welm::UpdateController::quitRequested, [&] {
    quitAsked = true;
    instance.reset();
  });
  controller.checkForUpdates();
  turnEventLoopUntil([&] { return fs::exists(archive); }, 30s);
  ASSERT_TRUE(fs::exists(archive));
  turnEventLoopUntil([] { return false; }, 1s);
  recording = true;
  // The download ends (about 4 s, longer on a busy machine) and the update is staged, then held
  // back while recording.
  const fs::path staging = welm::prefix_swap::stagingPath(prefix);
  const auto staged = [&] { return fs::exists(staging) && !fs::exists(archive); };
  turnEventLoopUntil([&] { return quitAsked || presenter->shown.size() > 1 || staged(); }, 60s);
  turnEventLoopUntil([&] { return quitAsked || presenter->shown.size() > 1; }, 3s);
  EXPECT_FALSE(quitAsked) << "the update finished during the recording";
  EXPECT_EQ(listing(prefix), before);
  EXPECT_TRUE(processesUnder(root).empty());
  EXPECT_TRUE(fs::exists(staging));

  recording = false;
  turnEventLoopUntil([&] { return quitAsked || presenter->shown.size() > 1; }, 60s);
  ASSERT_TRUE(quitAsked) << "the update did not finish after the recording";
  QElapsedTimer waited;
  waited.start();
  while (welm::SingleInstance::forward(instanceFolder, {}) != welm::SingleInstance::ForwardResult::delivered &&
         waited.elapsed() < 30000) {
    std::this_thread::sleep_for(100ms);
  }
  const auto running = processesUnder(root);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(running[0].second, program.string());
  EXPECT_EQ(inodeOf("/proc/" + std::to_string(running[0].first) + "/exe"), inodeOf(program));
  EXPECT_NE(inodeOf(program), buildOne);
  EXPECT_EQ(namesIn(prefix.parent_path()), std::vector<std::string>{"welm"});
  EXPECT_TRUE(zombieChildren().empty());
}

// Another copy starts while this one downloads: it neither removes nor writes what this one
// stages, and the update ends once, with build 2 running.
TEST_F(UpdateRestart, ASecondCopyStartedDuringTheDownloadLeavesItAlone) {
  const std::string feed = offerBuildTwo(true, 10.0);
  const fs::path archive = welm::prefix_swap::archivePath(prefix);
  auto instance = std::make_unique<welm::SingleInstance>(instanceFolder);
  ASSERT_TRUE(instance->becomePrimary());
  welm::UpdateController controller(std::make_shared<welm::UpdaterService>(oldCopyOptions(feed)), presenter,
                                    std::make_shared<welm::TimerSleeper>(), [] { return false; });
  QObject::connect(&controller, &welm::UpdateController::quitRequested, [&] {
    quitAsked = true;
    instance.reset();
  });
  controller.checkForUpdates();
  turnEventLoopUntil([&] { return fs::exists(archive); }, 30s);
  ASSERT_TRUE(fs::exists(archive));
  turnEventLoopUntil([] { return false; }, 1s);
  const ino_t archiveBefore = inodeOf(archive);

  // The same program started again (its updater starts as the application's does). It is this
  // build, the version the feed offers, so it finds nothing newer and ends with status 3.
  ScopedEnv feedEnv("WELM_UPDATE_FEED_URL", QByteArray::fromStdString(feed));
  auto second = ChildProcess::start({(prefix / "bin" / "welm").string(), "--update-test", "--timeout", "30"});
  ASSERT_TRUE(second);
  const std::string output = second->readToEnd(60s);
  EXPECT_EQ(second->wait(30s), 3) << output;
  EXPECT_NE(output.find("update-test: no update found ("), std::string::npos) << output;
  EXPECT_EQ(inodeOf(archive), archiveBefore) << "the archive was removed under the download";

  turnEventLoopUntil([&] { return quitAsked || presenter->shown.size() > 1; }, 90s);
  EXPECT_TRUE(quitAsked) << "the first update did not end well";
  ASSERT_EQ(presenter->shown.size(), 1u);
  QElapsedTimer waited;
  waited.start();
  while (welm::SingleInstance::forward(instanceFolder, {}) != welm::SingleInstance::ForwardResult::delivered &&
         waited.elapsed() < 30000) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(processesUnder(root).size(), 1u);
  EXPECT_TRUE(fs::exists(prefix / "share" / "welm" / "build-2"));
  EXPECT_EQ(namesIn(prefix.parent_path()), std::vector<std::string>{"welm"});
  EXPECT_TRUE(zombieChildren().empty());
}

}  // namespace
