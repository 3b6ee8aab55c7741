/*
 * Checks how a process table is read from a /proc-like folder and which call app is named for an
 * audio input stream. Each test writes its processes into a temporary folder and builds the table
 * on that root, so the machine's real processes play no part. The locator cases go through one
 * shared process tree: a stream's own binary can decide at once, otherwise the search climbs from
 * its pid through the parents, for four steps at most, and only if the pid really runs the binary
 * the stream claims.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Detection/CallAppLocator.h"
#include "Detection/ProcessTable.h"

using welm::AudioInputStream;
using welm::CallAppLocator;
using welm::ProcessTable;

namespace {

// A /proc of our own: each process a folder with status, comm and (when given) an exe link.
class FixtureProc {
 public:
  FixtureProc() : root_(folder_.path().toStdString()) {}

  // Neither the parent nor the target of the exe link has to exist, since the link may dangle. A
  // pid with an exe can be added only once, because create_symlink throws when the link is already
  // there.
  void add(pid_t pid, pid_t parent, const std::string& comm, const std::optional<std::string>& exe = std::nullopt) {
    const auto dir = root_ / std::to_string(pid);
    std::filesystem::create_directories(dir);
    // Pid and TracerPid stand around PPid as near misses, so a reader that matches names loosely
    // would pick up the wrong number.
    std::ofstream(dir / "status") << "Name:\t" << comm << "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" << pid
                                  << "\nPid:\t" << pid << "\nPPid:\t" << parent << "\nTracerPid:\t0\n";
    std::ofstream(dir / "comm") << comm << "\n";
    if (exe) std::filesystem::create_symlink(*exe, dir / "exe");
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  // root_ is initialised from this folder's path, so it has to stay declared first.
  QTemporaryDir folder_;
  std::filesystem::path root_;
};

// Reduces a found app to its name, so a case can compare against either a name or nullopt in one
// check.
std::optional<std::string> appName(const CallAppLocator& locator, const AudioInputStream& stream) {
  const auto app = locator.find(stream);
  return app ? std::optional<std::string>(std::string(app->name)) : std::nullopt;
}

}  // namespace

TEST(ProcessTable, ReadsTheParentAndTheProgramName) {
  FixtureProc proc;
  proc.add(100, 1, "zoom", "/opt/zoom/zoom");
  // Linux adds " (deleted)" to the exe link of a program whose file is gone. The name expected
  // below is "firefox-esr", without that suffix and not the comm "Web Content".
  proc.add(101, 100, "Web Content", "/usr/lib/firefox-esr/firefox-esr (deleted)");
  proc.add(102, 100, "odd) name: 3");  // no exe link: comm counts
  std::filesystem::create_directories(proc.root() / "103");  // nothing readable
  const ProcessTable table(proc.root());

  EXPECT_EQ(table.parentOf(100), 1);
  EXPECT_EQ(table.parentOf(101), 100);
  EXPECT_EQ(table.nameOf(100), "zoom");
  EXPECT_EQ(table.nameOf(101), "firefox-esr");
  EXPECT_EQ(table.nameOf(102), "odd) name: 3");
  EXPECT_EQ(table.parentOf(102), 100);
  EXPECT_EQ(table.parentOf(103), std::nullopt);
  EXPECT_EQ(table.nameOf(103), std::nullopt);
  EXPECT_EQ(table.parentOf(999), std::nullopt);
  EXPECT_EQ(table.nameOf(0), std::nullopt);
}

TEST(CallAppLocator, FindsTheProgramBehindAStream) {
  FixtureProc proc;
  // chrome (10) > chrome helper "chrome_crashpad" (11) > sh (12) > pacat (13)
  proc.add(10, 1, "chrome", "/opt/google/chrome/chrome");
  // From pacat the climb is 13 to 12, 11 and 10, three steps to chrome. From 24 it is 23, 22, 21
  // and 20, exactly four to zoom, while 25 would need a fifth.
  proc.add(11, 10, "chrome_crashpad", "/opt/google/chrome/chrome_crashpad");
  proc.add(12, 11, "sh", "/usr/bin/dash");
  proc.add(13, 12, "pacat", "/usr/bin/pacat");
  // Four levels below zoom (20): 21 > 22 > 23 > 24; a fifth (25) is too deep.
  proc.add(20, 1, "zoom", "/opt/zoom/zoom");
  proc.add(21, 20, "a", "/usr/bin/a");
  proc.add(22, 21, "b", "/usr/bin/b");
  proc.add(23, 22, "c", "/usr/bin/c");
  proc.add(24, 23, "rec", "/usr/bin/rec");
  proc.add(25, 24, "deep", "/usr/bin/deep");
  // A recorder straight under init, and one whose exe cannot be read but whose comm can.
  proc.add(30, 1, "lonely", "/usr/bin/lonely");
  proc.add(31, 10, "helper)) (x");
  // Pid 40 runs something else than the stream claims (reused pid, or a sandbox's own pid).
  proc.add(40, 10, "vim", "/usr/bin/vim");
  // A long binary name that comm shows cut.
  proc.add(50, 20, "a-very-long-rec", "/usr/bin/a-very-long-recorder");
  // Linux cuts comm to 15 characters, which is all of "a-very-long-rec". With no exe link, the
  // stream's longer binary can only be matched on that part.
  proc.add(51, 20, "a-very-long-rec");
  const CallAppLocator locator{ProcessTable(proc.root())};

  struct Case {
    const char* what;
    AudioInputStream stream;
    std::optional<std::string> app;
  };
  // Pid 40 appears twice: "chrome" is recognised by its own binary whatever the pid runs, while
  // "pacat" finds vim there and gets nothing, although the parent is chrome. An empty binary also
  // gives nothing, even for pid 13, whose parents lead to chrome.
  const Case cases[] = {
      {"own binary in the table", {999, "zoom", "ZOOM VoiceEngine"}, "Zoom"},
      {"own binary even with a foreign pid", {40, "chrome", "Chromium"}, "Google Chrome"},
      {"three steps up", {13, "pacat", "pacat"}, "Google Chrome"},
      {"four steps up", {24, "rec", "rec"}, "Zoom"},
      {"five steps up is too far", {25, "deep", "deep"}, std::nullopt},
      {"reaches init first", {30, "lonely", "lonely"}, std::nullopt},
      {"odd comm, no exe link", {31, "helper)) (x", ""}, "Google Chrome"},
      {"pid shows another program", {40, "pacat", "pacat"}, std::nullopt},
      {"pid not in the table", {77, "pacat", "pacat"}, std::nullopt},
      {"no binary", {13, "", "pacat"}, std::nullopt},
      {"long binary, exe link", {50, "a-very-long-recorder", ""}, "Zoom"},
      {"long binary shown cut in comm", {51, "a-very-long-recorder", ""}, "Zoom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(appName(locator, c.stream), c.app);
  }
}
