#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "BuildConfig.h"
#include "CLI/UpdateTestCLI.h"
#include "ChildProcess.h"
#include "ScopedEnv.h"
#include "Update/UpdateSource.h"
#include "UpdateFixture.h"

namespace fs = std::filesystem;
using welm::UpdateTestCLI;
using namespace welm::test;
using namespace std::chrono_literals;

namespace {

TEST(UpdateTestMode, TimeoutTakesTheValueAfterTheFlagWithinSaneBounds) {
  struct Case {
    std::vector<std::string> arguments;
    double seconds;
  };
  const Case cases[] = {
      {{"welm", "--update-test"}, 180},
      {{"welm", "--update-test", "--timeout", "5"}, 5},
      {{"welm", "--update-test", "--timeout", "2.9"}, 2.9},
      {{"welm", "--update-test", "--timeout"}, 180},
      {{"welm", "--update-test", "--timeout", "x"}, 180},
      {{"welm", "--update-test", "--timeout", " 5"}, 180},
      {{"welm", "--update-test", "--timeout", "inf"}, 180},
      {{"welm", "--update-test", "--timeout", "nan"}, 180},
      {{"welm", "--update-test", "--timeout", "1e300"}, UpdateTestCLI::kMaxTimeoutSeconds},
      {{"welm", "--update-test", "--timeout", "-3"}, 0},
      {{"welm", "--timeout", "7", "--update-test", "--timeout", "9"}, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpdateTestCLI::timeoutSeconds(c.arguments), c.seconds) << c.arguments.back();
  }
}

TEST(UpdateTestMode, FeedOverrideIsTrimmedAndTheAppTakesOnlySafeAddresses) {
  struct Case {
    std::optional<QByteArray> value;
    std::optional<QString> override;  // as the test mode reads it
    QString application;              // the feed the application uses
  };
  const QString builtIn = QString::fromUtf8(welm::build::kUpdateFeedUrl);
  const Case cases[] = {
      {std::nullopt, std::nullopt, builtIn},
      {" \t\n", std::nullopt, builtIn},
      {"  https://updates.example.com/feed.json \n", "https://updates.example.com/feed.json",
       "https://updates.example.com/feed.json"},
      {"not a url", std::nullopt, builtIn},
      {"file:///tmp/feed.json", "file:///tmp/feed.json", builtIn},
      {"http://10.0.0.1/f", "http://10.0.0.1/f", builtIn},
      {"http://127.0.0.1:8080/feed.json", "http://127.0.0.1:8080/feed.json", "http://127.0.0.1:8080/feed.json"},
      {"feed.json", "feed.json", builtIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)").toStdString());
    ScopedEnv env("WELM_UPDATE_FEED_URL", c.value);
    const auto override = welm::update_source::feedURLOverride();
    EXPECT_EQ(override ? std::optional<QString>(override->toString()) : std::nullopt, c.override);
    EXPECT_EQ(welm::update_source::applicationFeedURL().toString(), c.application);
  }
}

// Runs `program --update-test ...` with the feed variable set (or unset).
struct ModeRun {
  int status = -1;
  std::vector<std::string> lines;
  double seconds = 0;
};

#if defined(__SANITIZE_ADDRESS__)
// What the address sanitizer wrote for the child, read from its log files (leak reports among them).
QString sanitizerLogs(const QTemporaryDir& folder) {
  QString text;
  for (const QFileInfo& file : QDir(folder.path()).entryInfoList(QDir::Files)) {
    QFile in(file.filePath());
    if (in.open(QIODevice::ReadOnly)) text += QString::fromUtf8(in.readAll());
  }
  return text;
}
#endif

ModeRun runMode(const fs::path& program, std::optional<std::string> feed, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv{program.string(), "--update-test"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  ScopedEnv env("WELM_UPDATE_FEED_URL", feed ? std::optional<QByteArray>(QByteArray::fromStdString(*feed))
                                             : std::nullopt);
  ChildProcess::Environment environment;
#if defined(__SANITIZE_ADDRESS__)
  // The leak check runs among the exit handlers, as the exit statistics do: a mode that ends the
  // process behind main's back prints none, and its leaks go unseen.
  QTemporaryDir logs;
  environment.emplace_back("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS").toStdString() + ":atexit=1:log_path=" +
                                               logs.filePath(QStringLiteral("asan")).toStdString());
#endif
  const auto started = std::chrono::steady_clock::now();
  auto child = ChildProcess::start(argv, environment);
  ModeRun run;
  if (!child) {
    ADD_FAILURE() << "cannot start " << program;
    return run;
  }
  while (auto line = child->readLine(60s)) run.lines.push_back(*line);
  run.status = child->wait(60s).value_or(-1);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
#if defined(__SANITIZE_ADDRESS__)
  const QString report = sanitizerLogs(logs);
  EXPECT_TRUE(report.contains(QStringLiteral("AddressSanitizer exit stats"))) << "the mode ended without its exit handlers";
  EXPECT_FALSE(report.contains(QStringLiteral("ERROR:"))) << report.toStdString();
#endif
  return run;
}

std::vector<std::string> stripped(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    EXPECT_EQ(line.rfind("update-test: ", 0), 0u) << line;
    out.push_back(line.substr(std::min<std::size_t>(line.size(), 13)));
  }
  return out;
}

// The real program, installed with cmake --install into a temporary prefix.
class UpdateTestModeInstalled : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    prefix_ = fs::path(root_.path().toStdString()) / "welm";
    fs::copy(installedBuild(), prefix_, fs::copy_options::recursive);
    before_ = listing(prefix_);
    marker_ = fs::path(root_.path().toStdString() + "-marker");
    fs::remove(marker_);
  }
  void TearDown() override { fs::remove(marker_); }

  std::string offer(const std::string& archive, const std::string& version) {
    server_.serve("/welm.tar.gz", archive);
    server_.serve("/feed.json", feedFor(version, "welm.tar.gz", archive.size(), sign(archive)));
    return server_.url("/feed.json");
  }

  fs::path program() const { return prefix_ / "bin" / "welm"; }

  void expectUntouched() {
    EXPECT_EQ(listing(prefix_), before_);
    EXPECT_EQ(namesIn(prefix_.parent_path()), std::vector<std::string>{"welm"});
  }

  static std::string current() {
    const std::string build = welm::build::kBuildNumber;
    return "current " + std::string(welm::build::kVersion) + " (" + (build.empty() ? "?" : build) + ")";
  }

  QTemporaryDir root_;
  fs::path prefix_;
  fs::path marker_;
  std::map<std::string, std::string> before_;
  FeedServer server_;
};

TEST_F(UpdateTestModeInstalled, InstallsASignedNewerBuildAndStartsIt) {
  const std::string archive = makeTarGz(updateTree("99.0.0", marker_));
  const std::string feed = offer(archive, "99.0.0");
  const ModeRun run = runMode(program(), feed, {"--timeout", "30"});
  const std::string size = std::to_string(archive.size());
  EXPECT_EQ(stripped(run.lines),
            (std::vector<std::string>{current(), "feed " + feed, "found 99.0.0 (99.0.0)", "downloading",
                                      "downloaded " + size + " of " + size + " bytes", "signature verified",
                                      "extracted", "installing", "installed (relaunched=true)"}));
  EXPECT_EQ(run.status, 0);
  for (int i = 0; i < 100 && !fs::exists(marker_); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(marker_));
  EXPECT_TRUE(fs::exists(prefix_ / "share" / "welm" / "notes.txt"));
  EXPECT_EQ(namesIn(prefix_.parent_path()), std::vector<std::string>{"welm"});
}

TEST_F(UpdateTestModeInstalled, RefusedArchivesEndWithAnErrorAndLeaveThePrefix) {
  std::string altered = makeTarGz(updateTree("99.0.0", marker_));
  const std::string signature = sign(altered);
  altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x01);
  auto withExtra = [this](ArchiveEntry extra) {
    auto entries = updateTree("99.0.0", marker_);
    entries.push_back(std::move(extra));
    return makeTarGz(entries);
  };
  struct Case {
    const char* name;
    std::string archive;
    std::string signature;
  };
  const std::vector<Case> cases = {
      {"a byte changed after signing", altered, signature},
      {"dot-dot", withExtra({"../x", "x"}), ""},
      {"absolute", withExtra({root_.path().toStdString() + "/x", "x"}), ""},
      {"symlink out", withExtra({"share/out", "../../..", ArchiveEntry::Type::symlink}), ""},
      {"install.json version differs", makeTarGz(updateTree("98.0.0", marker_)), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.serve("/welm.tar.gz", c.archive);
    server_.serve("/feed.json", feedFor("99.0.0", "welm.tar.gz", c.archive.size(),
                                        c.signature.empty() ? sign(c.archive) : c.signature));
    const ModeRun run = runMode(program(), server_.url("/feed.json"), {"--timeout", "30"});
    const auto lines = stripped(run.lines);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "found 99.0.0 (99.0.0)");
    EXPECT_EQ(lines[3], "downloading");
    EXPECT_EQ(lines[4].rfind("downloaded ", 0), 0u);
    EXPECT_EQ(lines.back().rfind("error: ", 0), 0u) << lines.back();
    EXPECT_EQ(run.status, 4);
    expectUntouched();
    EXPECT_FALSE(fs::exists(marker_));
  }
}

TEST_F(UpdateTestModeInstalled, NothingNewerEndsWithTheNoUpdateLine) {
  for (const char* version : {welm::build::kVersion, "0.0.1"}) {
    const ModeRun run = runMode(program(), offer(makeTarGz(updateTree(version, marker_)), version));
    const auto lines = stripped(run.lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("no update found (", 0), 0u) << lines[2];
    EXPECT_EQ(run.status, 3);
    expectUntouched();
  }
}

TEST_F(UpdateTestModeInstalled, RefusesMissingAndNonLoopbackFeedsWithoutContactingThem) {
  struct Case {
    std::optional<std::string> feed;
    std::string line;
  };
  const std::string refusal = "); --update-test is a local proof, not a channel switch";
  const Case cases[] = {
      {std::nullopt, "WELM_UPDATE_FEED_URL is not set — nothing to test against"},
      {"   ", "WELM_UPDATE_FEED_URL is not set — nothing to test against"},
      {"http://10.0.0.1/f", "refusing a non-loopback feed (10.0.0.1" + refusal},
      {"https://updates.example.com/feed.json", "refusing a non-loopback feed (updates.example.com" + refusal},
      {"file:///tmp/feed.json", "refusing a non-loopback feed (" + refusal},
  };
  for (const Case& c : cases) {
    const ModeRun run = runMode(program(), c.feed);
    EXPECT_EQ(stripped(run.lines), std::vector<std::string>{c.line});
    EXPECT_EQ(run.status, 2);
  }
  expectUntouched();
}

TEST_F(UpdateTestModeInstalled, ASilentServerEndsWithTheTimeout) {
  SilentServer silent;
  const ModeRun run =
      runMode(program(), "http://127.0.0.1:" + std::to_string(silent.port()) + "/feed.json", {"--timeout", "2.9"});
  const auto lines = stripped(run.lines);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "timed out after 2s");
  EXPECT_EQ(run.status, 5);
  EXPECT_GT(run.seconds, 2.5);
  EXPECT_LT(run.seconds, 10);
}

// The time-out during the download stops the updater, which clears what it staged beside the prefix.
TEST_F(UpdateTestModeInstalled, ATimeOutDuringTheDownloadLeavesNothingBesideThePrefix) {
  const std::string archive = makeTarGz(updateTree("99.0.0", marker_));
  // Two minutes of download, cut after ten seconds (the download starts well within them, also
  // under a sanitizer on a busy machine).
  server_.serveSlowly("/welm.tar.gz", archive, std::max<std::size_t>(1, archive.size() / 120));
  server_.serve("/feed.json", feedFor("99.0.0", "welm.tar.gz", archive.size(), sign(archive)));
  const ModeRun run = runMode(program(), server_.url("/feed.json"), {"--timeout", "10"});
  const auto lines = stripped(run.lines);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "downloading");
  EXPECT_EQ(lines[4], "timed out after 10s");
  EXPECT_EQ(run.status, 5);
  EXPECT_LT(run.seconds, 30);
  expectUntouched();
  EXPECT_FALSE(fs::exists(marker_));
}

TEST_F(UpdateTestModeInstalled, TheBuildTreeCopyIsNotUpdatedAndDownloadsNothing) {
  const std::string feed = offer(makeTarGz(updateTree("99.0.0", marker_)), "99.0.0");
  const ModeRun run = runMode(fs::path(WELM_BINARY_DIR) / "Welm" / "welm", feed, {"--timeout", "30"});
  const auto lines = stripped(run.lines);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "found 99.0.0 (99.0.0)");
  EXPECT_EQ(lines[3].rfind("error: ", 0), 0u) << lines[3];
  EXPECT_EQ(run.status, 4);
}

}  // namespace
