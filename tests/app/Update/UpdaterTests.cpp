#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <string>

#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "BuildConfig.h"
#include "Update/PrefixSwap.h"
#include "Update/UpdateError.h"
#include "Update/Updater.h"
#include "UpdateFixture.h"

namespace fs = std::filesystem;
using welm::UpdateError;
using welm::Updater;
using namespace welm::test;

namespace {

class UpdaterInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    prefix_ = fs::path(root_.path().toStdString()) / "welm";
    writePrefix(prefix_, "1.0.0");
    before_ = listing(prefix_);
  }

  // Serves `archive` signed (or with `signature`) under the feed offering `version`.
  Updater::Options offer(const std::string& archive, const std::string& version,
                         std::optional<std::string> signature = std::nullopt) {
    server_.serve("/welm.tar.gz", archive);
    server_.serve("/feed.json", feedFor(version, "welm.tar.gz", archive.size(), signature.value_or(sign(archive))));
    Updater::Options options;
    options.feedUrl = server_.url("/feed.json");
    options.publicKey = welm::build::kUpdatePublicKey;
    options.currentVersion = "1.0.0";
    options.prefix = prefix_;
    options.dpkgInfoDir = fs::path(root_.path().toStdString()) / "no-dpkg";
    options.launch = [this](const fs::path& program, std::stop_token) {
      launched_ = program;
      return true;
    };
    return options;
  }

  // Runs check and install; the error's text, or none on success.
  std::optional<std::string> runUpdate(Updater::Options options) {
    Updater updater(std::move(options));
    welm::UpdateEvents events;
    try {
      updater.start();
      const auto item = updater.check();
      if (!item) return "no update";
      updater.install(*item, events);
      return std::nullopt;
    } catch (const UpdateError& error) {
      return std::string(error.what());
    }
  }

  void expectUntouched() {
    EXPECT_EQ(listing(prefix_), before_);
    EXPECT_EQ(namesIn(prefix_.parent_path()), std::vector<std::string>{"welm"});
  }

  QTemporaryDir root_;
  fs::path prefix_;
  std::map<std::string, std::string> before_;
  FeedServer server_;
  std::optional<fs::path> launched_;
  fs::path marker_ = "/nonexistent/marker";
};

TEST_F(UpdaterInstall, SwapsInTheNewTreeAndStartsIt) {
  for (const bool atomic : {true, false}) {
    SCOPED_TRACE(atomic);
    writePrefix(prefix_, "1.0.0");
    fs::remove(prefix_ / "share" / "welm" / "notes.txt");
    auto options = offer(makeTarGz(updateTree("1.1.0", marker_)), "1.1.0");
    options.atomicSwapAllowed = atomic;
    EXPECT_EQ(runUpdate(options), std::nullopt);
    EXPECT_EQ(launched_, prefix_ / "bin" / "welm");
    EXPECT_TRUE(fs::exists(prefix_ / "share" / "welm" / "notes.txt"));
    EXPECT_FALSE(fs::exists(prefix_ / "share" / "welm" / "old.txt"));
    EXPECT_EQ(namesIn(prefix_.parent_path()), std::vector<std::string>{"welm"});
    fs::remove_all(prefix_);
  }
}

TEST_F(UpdaterInstall, AFaultAtAnyStepLeavesThePrefixAsItWas) {
  struct Case {
    const char* name;
    const char* faultAt;  // nullptr: the new program does not start
    bool atomic;
  };
  const Case cases[] = {
      {"after download", "downloaded", true},   {"after unpacking", "extracted", true},
      {"mid-swap", "swapped", true},            {"mid-swap, two renames", "swapped", false},
      {"new program fails", nullptr, true},     {"new program fails, two renames", nullptr, false},
  };
  const std::string archive = makeTarGz(updateTree("1.1.0", marker_));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = offer(archive, "1.1.0");
    options.atomicSwapAllowed = c.atomic;
    if (c.faultAt != nullptr) {
      options.faultPoint = [at = std::string(c.faultAt)](std::string_view step) {
        if (step == at) throw UpdateError("injected fault");
      };
    } else {
      options.launch = [](const fs::path&, std::stop_token) { return false; };
    }
    const auto error = runUpdate(options);
    ASSERT_TRUE(error.has_value());
    expectUntouched();
  }
}

TEST_F(UpdaterInstall, RefusesArchivesThatAreAlteredUnsafeOrMislabelled) {
  auto tree = [this](std::vector<ArchiveEntry> extra) {
    auto entries = updateTree("1.1.0", marker_);
    entries.insert(entries.end(), extra.begin(), extra.end());
    return makeTarGz(entries);
  };
  std::string altered = makeTarGz(updateTree("1.1.0", marker_));
  const std::string alteredSignature = sign(altered);
  altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x01);
  struct Case {
    const char* name;
    std::string archive;
    std::optional<std::string> signature;
    const char* errorPart;
  };
  const std::string outside = (fs::path(root_.path().toStdString()) / "outside").string();
  const Case cases[] = {
      {"a byte changed after signing", altered, alteredSignature, "signature"},
      {"not signed by us", makeTarGz(updateTree("1.1.0", marker_)), std::string(88, 'A'), "signature"},
      {"garbage signature", makeTarGz(updateTree("1.1.0", marker_)), "not base64!", "signature"},
      {"dot-dot path", tree({{"../x", "escape"}}), std::nullopt, "unsafe"},
      {"nested dot-dot", tree({{"share/../../x", "escape"}}), std::nullopt, "unsafe"},
      {"absolute path", tree({{outside, "escape"}}), std::nullopt, "unsafe"},
      {"symlink out", tree({{"share/link", "../../outside", ArchiveEntry::Type::symlink}}), std::nullopt, "unsafe"},
      {"absolute symlink", tree({{"share/link", "/etc", ArchiveEntry::Type::symlink}}), std::nullopt, "unsafe"},
      {"hard link", tree({{"share/hard", "bin/welm", ArchiveEntry::Type::hardlink}}), std::nullopt, "unsafe"},
      {"install.json version differs", makeTarGz(updateTree("1.0.5", marker_)), std::nullopt, "install.json"},
      {"no program", makeTarGz({{"share/welm/install.json", R"({"version":"1.1.0"})"}}), std::nullopt, "bin/welm"},
      {"program not executable",
       makeTarGz({{"bin/welm", "x", ArchiveEntry::Type::file, 0644},
                  {"share/welm/install.json", R"({"version":"1.1.0"})"}}),
       std::nullopt, "bin/welm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = runUpdate(offer(c.archive, "1.1.0", c.signature));
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find(c.errorPart), std::string::npos) << *error;
    expectUntouched();
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(launched_.has_value());
  }
}

TEST_F(UpdaterInstall, RefusesCopiesItMayNotReplaceBeforeDownloading) {
  const std::string archive = makeTarGz(updateTree("1.1.0", marker_));
  {
    auto options = offer(archive, "1.1.0");
    fs::remove(prefix_ / "share" / "welm" / "install.json");
    before_ = listing(prefix_);
    const auto error = runUpdate(options);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("install.json"), std::string::npos) << *error;
    expectUntouched();
    writePrefix(prefix_, "1.0.0");
    before_ = listing(prefix_);
  }
  {
    auto options = offer(archive, "1.1.0");
    fs::create_directories(options.dpkgInfoDir);
    std::ofstream(options.dpkgInfoDir / "welm.list") << "/.\n" << (prefix_ / "bin" / "welm").string() << "\n";
    Updater updater(options);
    updater.start();
    try {
      updater.requireUpdatable();
      ADD_FAILURE() << "a packaged copy was accepted";
    } catch (const UpdateError& error) {
      EXPECT_EQ(error.kind(), UpdateError::Kind::systemManaged);
    }
    fs::remove_all(options.dpkgInfoDir);
  }
  {
    auto options = offer(archive, "1.1.0");
    options.prefix = "/usr/local";
    Updater updater(options);
    try {
      updater.requireUpdatable();
      ADD_FAILURE() << "a copy under /usr was accepted";
    } catch (const UpdateError& error) {
      EXPECT_EQ(error.kind(), UpdateError::Kind::systemManaged);
    }
  }
}

TEST_F(UpdaterInstall, ChecksOnlyWhatIsStrictlyNewerAndOnlyOverAllowedAddresses) {
  const std::string archive = makeTarGz(updateTree("1.0.0", marker_));
  EXPECT_EQ(runUpdate(offer(archive, "1.0.0")), "no update");
  EXPECT_EQ(runUpdate(offer(archive, "0.9")), "no update");
  auto options = offer(archive, "1.1.0");
  server_.serve("/remote.json", feedFor("1.1.0", "http://10.0.0.1/welm.tar.gz", archive.size(), sign(archive)));
  options.feedUrl = server_.url("/remote.json");
  const auto error = runUpdate(options);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("refusing"), std::string::npos) << *error;
  server_.serve("/big.json", std::string(Updater::kMaxFeedBytes + 1, ' '));
  options.feedUrl = server_.url("/big.json");
  EXPECT_TRUE(runUpdate(options).has_value());
  options.publicKey = "";
  EXPECT_THROW(Updater(options).start(), UpdateError);
  expectUntouched();
}

TEST_F(UpdaterInstall, AnArchiveLongerOrShorterThanTheFeedSaysIsRefused) {
  const std::string archive = makeTarGz(updateTree("1.1.0", marker_));
  for (const std::int64_t delta : {-1, 1}) {
    SCOPED_TRACE(delta);
    auto options = offer(archive, "1.1.0");
    server_.serve("/feed.json", feedFor("1.1.0", "welm.tar.gz", archive.size() + delta, sign(archive)));
    const auto error = runUpdate(options);
    ASSERT_TRUE(error);
    expectUntouched();
  }
}

TEST_F(UpdaterInstall, AFeedLengthOverTheCapIsRefusedBeforeDownloading) {
  const std::string archive = makeTarGz(updateTree("1.1.0", marker_));
  auto options = offer(archive, "1.1.0");
  // Nothing is served under the archive's address: a download would end with status 404.
  server_.serve("/feed.json", feedFor("1.1.0", "missing.tar.gz", Updater::kMaxArchiveBytes + 1, sign(archive)));
  const auto error = runUpdate(options);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("length " + std::to_string(Updater::kMaxArchiveBytes + 1)), std::string::npos) << *error;
  expectUntouched();
}

// Files larger than `bytes` cannot be written by this process while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(UpdaterInstall, AnEntryThatCannotBeWrittenIsNamedAndThePrefixStays) {
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> extra;
    std::string named;  // what the error must say about the entry
    bool fullDisk;
  };
  const Case cases[] = {
      // Zeros pack small, so only the unpacked file meets the limit.
      {"write fails mid-file", {{"share/welm/big.bin", std::string(1024 * 1024, '\0')}}, "cannot unpack share/welm/big.bin: ", true},
      {"the same path twice", {{"share/welm/notes.txt", "again\n"}}, " share/welm/notes.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto entries = updateTree("1.1.0", marker_);
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    auto options = offer(makeTarGz(entries), "1.1.0");
    std::optional<std::string> error;
    {
      std::optional<FileSizeLimit> limit;
      if (c.fullDisk) limit.emplace(256 * 1024);
      error = runUpdate(options);
    }
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(c.named), std::string::npos) << *error;
    EXPECT_FALSE(launched_.has_value());
    expectUntouched();
  }
}

TEST_F(UpdaterInstall, AStopEndsEveryStepWithinASecondAndThePrefixAsItWas) {
  using namespace std::chrono_literals;
  const std::string archive = makeTarGz(updateTree("1.1.0", marker_));
  SilentServer silent;
  struct Case {
    const char* name;
    std::function<void(Updater::Options&)> arrange;
    std::optional<std::chrono::milliseconds> stopAfter;  // none: the arrangement stops it
  };
  std::stop_source* current = nullptr;
  const Case cases[] = {
      {"a download that hangs",
       [&](Updater::Options&) {
         server_.serve("/feed.json", feedFor("1.1.0", "http://127.0.0.1:" + std::to_string(silent.port()) + "/welm.tar.gz",
                                             archive.size(), sign(archive)));
       },
       500ms},
      {"a slow download",
       [&](Updater::Options&) { server_.serveSlowly("/welm.tar.gz", archive, 100); }, 500ms},
      {"once downloaded",
       [&](Updater::Options& options) {
         options.faultPoint = [&](std::string_view step) {
           if (step == "downloaded") current->request_stop();
         };
       },
       std::nullopt},
      {"while the new copy starts",
       [&](Updater::Options& options) {
         options.launch = [&](const fs::path&, std::stop_token) {
           current->request_stop();
           return false;
         };
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = offer(archive, "1.1.0");
    c.arrange(options);
    std::stop_source stop;
    current = &stop;
    Updater updater(options);
    updater.start();
    const auto item = updater.check();
    ASSERT_TRUE(item);
    std::thread stopper;
    std::chrono::steady_clock::time_point stoppedAt{};
    if (c.stopAfter) {
      stopper = std::thread([&stop, &stoppedAt, after = *c.stopAfter] {
        std::this_thread::sleep_for(after);
        stoppedAt = std::chrono::steady_clock::now();
        stop.request_stop();
      });
    }
    welm::UpdateEvents events;
    try {
      updater.install(*item, events, stop.get_token());
      ADD_FAILURE() << "not stopped";
    } catch (const UpdateError& error) {
      EXPECT_EQ(error.kind(), UpdateError::Kind::cancelled) << error.what();
    }
    const auto ended = std::chrono::steady_clock::now();
    if (stopper.joinable()) stopper.join();
    if (c.stopAfter) {
      EXPECT_LT(ended - stoppedAt, 1s);
    }
    expectUntouched();
    EXPECT_FALSE(launched_.has_value());
  }
}

TEST_F(UpdaterInstall, OneUpdateAtATimePerPrefix) {
  const std::string archive = makeTarGz(updateTree("1.1.0", marker_));
  const auto options = offer(archive, "1.1.0");
  const fs::path staging = welm::prefix_swap::stagingPath(prefix_);
  Updater first(options);
  first.start();
  const auto item = first.check();
  ASSERT_TRUE(item);
  welm::UpdateEvents events;
  std::unique_ptr<welm::StagedUpdate> staged = first.prepare(*item, events);
  const auto stagedListing = listing(staging);

  // Another copy starting, and trying the same update, touches nothing of the first's.
  Updater second(options);
  second.start();
  EXPECT_EQ(listing(staging), stagedListing);
  try {
    second.install(*item, events);
    ADD_FAILURE() << "two updates ran at once";
  } catch (const UpdateError& error) {
    EXPECT_NE(std::string(error.what()).find("another copy is updating"), std::string::npos) << error.what();
  }
  EXPECT_EQ(listing(staging), stagedListing);
  EXPECT_EQ(listing(prefix_), before_);

  first.commit(*staged, events);
  staged.reset();
  EXPECT_EQ(launched_, prefix_ / "bin" / "welm");
  EXPECT_TRUE(fs::exists(prefix_ / "share" / "welm" / "notes.txt"));
  EXPECT_EQ(namesIn(prefix_.parent_path()), std::vector<std::string>{"welm"});
  // The lock went with it: the next update may run.
  launched_.reset();
  writePrefix(prefix_, "1.0.0");
  EXPECT_EQ(runUpdate(options), std::nullopt);
}

TEST_F(UpdaterInstall, AKilledRunsLeftoversGoAtTheNextStart) {
  const fs::path parent = prefix_.parent_path();
  fs::create_directories(parent / ".welm.update-staging" / "bin");
  std::ofstream(parent / ".welm.update-archive") << "partial";
  auto options = offer(makeTarGz(updateTree("1.1.0", marker_)), "1.1.0");
  Updater(options).start();
  expectUntouched();
}

}  // namespace

namespace {

TEST(PrefixSwap, AFaultBetweenTheTwoRenamesPutsThePrefixBack) {
  QTemporaryDir root;
  const fs::path prefix = fs::path(root.path().toStdString()) / "welm";
  writePrefix(prefix, "1.0.0");
  const fs::path staging = welm::prefix_swap::stagingPath(prefix);
  writePrefix(staging, "1.1.0");
  const auto before = listing(prefix);
  const auto staged = listing(staging);
  EXPECT_THROW(welm::prefix_swap::exchange(staging, prefix, false, [] { throw UpdateError("injected"); }),
               UpdateError);
  EXPECT_EQ(listing(prefix), before);
  EXPECT_EQ(listing(staging), staged);
  EXPECT_FALSE(fs::exists(welm::prefix_swap::asidePath(prefix)));
}

}  // namespace
