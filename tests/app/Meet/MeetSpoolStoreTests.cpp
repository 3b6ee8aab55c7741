/*
 * Runs the Meet spool store and its writers on real files in a temporary folder, then checks what
 * is on disk and what reads back. Writers append one JSON line per message to files named after
 * their start second; the store lists, reads, prunes, folds and matches them. Time is passed in as
 * a fixed date, and modification times are set by hand where a case turns on them. The steps of a
 * test share state through the folder, so the order of writes, prunes and reads matters.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <iterator>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "LogCapture.h"
#include "Meet/MeetSpoolStore.h"
#include "WelmHost.h"

namespace fs = std::filesystem;
using welm::MeetSpoolStore;
using welm::MeetSpoolWriter;

namespace {

// An exact multiple of 3600, so it is the first second of an hour: kNow - 1 already belongs to the
// hour before.
constexpr double kNow = 1'800'000'000;

// Fractions of a second survive down to the date's own tick, which lets tests pass two moments
// inside one second.
kvz::Date at(double seconds) {
  return kvz::Date(std::chrono::duration_cast<kvz::Date::duration>(std::chrono::duration<double>(seconds)));
}

class MeetSpoolStoreTest : public ::testing::Test {
 protected:
  // Not created here, so a test can begin without a spool folder.
  fs::path dir() const { return fs::path(temp_.path().toStdString()) / "meet"; }
  MeetSpoolStore store() const { return MeetSpoolStore(dir()); }

  // Creates the folder when missing and replaces a file of the same name. The text goes in as is,
  // so callers add the line feeds; the temporary stream closes the file at the end of the
  // statement.
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(dir());
    std::ofstream(dir() / name, std::ios::binary) << text;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& f : store().spoolFiles()) out.push_back(f.filename().string());
    return out;
  }

  QTemporaryDir temp_;
};

// Adds no line feed and does not escape the id. std::to_string writes six decimals, so
// startLine("a") ends in 1.000000} and is 63 bytes long, 64 with a line feed.
std::string startLine(const std::string& id, double startMs = 1) {
  return R"({"v":1,"type":"call_start","callId":")" + id + R"(","startedAtMs":)" + std::to_string(startMs) + "}";
}

TEST_F(MeetSpoolStoreTest, ListsOnlyRegularJsonlFilesInNameOrder) {
  EXPECT_TRUE(names().empty());  // no folder yet
  write("1700000000.jsonl", "");
  write("999999999.jsonl", "");
  write("notes.txt", "");
  write("1700000001.JSONL", "");
  // A fitting name is not enough: the folder is left out, and so is the link, although it leads to
  // a regular file.
  fs::create_directories(dir() / "1700000002.jsonl");
  fs::create_symlink(dir() / "1700000000.jsonl", dir() / "1700000003.jsonl");
  ASSERT_EQ(::mkfifo((dir() / "1700000004.jsonl").c_str(), 0600), 0);  // reading it would block
  // Names sort as text, not as numbers: "1700000000" comes before "999999999" because '1' is less
  // than '9'.
  EXPECT_EQ(names(), (std::vector<std::string>{"1700000000.jsonl", "999999999.jsonl"}));
}

TEST_F(MeetSpoolStoreTest, PrunesByNameStampElseModificationTime) {
  const double cutoff = kNow - MeetSpoolStore::pruneAgeSeconds;
  // The limit is strict: a stamp one second below the cutoff is pruned, a stamp equal to it stays.
  write(std::to_string(static_cast<long long>(cutoff - 1)) + ".jsonl", "");
  write(std::to_string(static_cast<long long>(cutoff)) + ".jsonl", "");
  write("word.jsonl", "");
  // All digits, yet zero does not count as a start second, so this file is judged like a name
  // without a stamp.
  write("0.jsonl", "");
  write("fresh.jsonl", "");
  // The word and zero files are judged by their modification time: make the first two old.
  const timespec old[2] = {{static_cast<time_t>(cutoff - 10), 0}, {static_cast<time_t>(cutoff - 10), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir() / "word.jsonl").c_str(), old, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir() / "0.jsonl").c_str(), old, 0), 0);
  const timespec recent[2] = {{static_cast<time_t>(kNow), 0}, {static_cast<time_t>(kNow), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir() / "fresh.jsonl").c_str(), recent, 0), 0);

  welm::test::LogCapture logs;
  store().prune(at(kNow));
  EXPECT_EQ(names(), (std::vector<std::string>{std::to_string(static_cast<long long>(cutoff)) + ".jsonl", "fresh.jsonl"}));
  EXPECT_TRUE(logs.contains("pruned old meet spool word.jsonl"));
}

TEST_F(MeetSpoolStoreTest, TwoWritersInOneSecondGetFilesOfTheirOwnAndBothMessagesAreRead) {
  // Both moments fall in second 1800000000 and both writers have the same process id, so the
  // second needs a counter to get a free name. Opening them also creates the folder whose mode is
  // checked below.
  auto first = store().openWriter(at(kNow + 0.2));
  auto second = store().openWriter(at(kNow + 0.9));  // one process: the same name is taken
  ASSERT_TRUE(first && second);
  const std::string stem = "1800000000-" + std::to_string(::getpid());
  EXPECT_EQ(first->path().filename(), stem + ".jsonl");
  EXPECT_EQ(second->path().filename(), stem + "-1.jsonl");
  EXPECT_EQ(first->append(startLine("a")), MeetSpoolWriter::AppendResult::appended);
  EXPECT_EQ(second->append(startLine("b")), MeetSpoolWriter::AppendResult::appended);
  // Runs of one second come in name order, which says nothing about which one wrote first.
  std::vector<std::string> ids;
  for (const auto& call : store().readCalls()) ids.push_back(call.callId);
  // '-' sorts before '.', so the file ending in "-1.jsonl" is read ahead of the one without a
  // counter.
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "a"}));
  struct stat folder {}, file {};
  ASSERT_EQ(::stat(dir().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(first->path().c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);

  // Pruning reads the start second before the process id; switching off deletes every file.
  write("1700000000-12.jsonl", startLine("old") + "\n");
  write("1700000000.jsonl", startLine("older version") + "\n");
  EXPECT_EQ(store().readCalls().size(), 4u);
  store().prune(at(1700000000 + MeetSpoolStore::pruneAgeSeconds));
  EXPECT_EQ(names().size(), 4u);
  // The cutoff is now 1800000000: the files of 1700000000 go, while the writers' files sit exactly
  // on the limit and stay. One second later the folded file is past it too, judged by the second
  // at the front of its name.
  store().prune(at(kNow + MeetSpoolStore::pruneAgeSeconds));
  // Kept, and the two settled runs of that second folded into one file.
  EXPECT_EQ(names(), (std::vector<std::string>{"1800000000-folded.jsonl"}));
  EXPECT_EQ(store().readCalls().size(), 2u);
  store().prune(at(kNow + MeetSpoolStore::pruneAgeSeconds + 1));
  EXPECT_TRUE(names().empty());
  write("1800000000-12.jsonl", "");
  write("1800000000.jsonl", "");
  store().deleteAll();
  EXPECT_TRUE(names().empty());
}

TEST_F(MeetSpoolStoreTest, AWriterNeverOpensAnExistingFileOrLink) {
  const std::string stem = "1800000000-" + std::to_string(::getpid());
  write(stem + ".jsonl", startLine("left over") + "\n");
  // The link's target does not exist, so a check that follows links would call this name free and
  // a plain create would make "elsewhere". The link itself has to count as taken.
  fs::create_symlink(dir() / "elsewhere", dir() / (stem + "-1.jsonl"));
  fs::create_directories(dir() / (stem + "-2.jsonl"));
  auto writer = store().openWriter(at(kNow));
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->path().filename(), stem + "-3.jsonl");
  EXPECT_EQ(writer->append(startLine("b")), MeetSpoolWriter::AppendResult::appended);
  EXPECT_EQ(welm::test::fileText(dir() / (stem + ".jsonl")), startLine("left over") + "\n");
  EXPECT_FALSE(fs::exists(dir() / "elsewhere"));
  EXPECT_EQ(welm::test::fileText(writer->path()), startLine("b") + "\n");
}

TEST_F(MeetSpoolStoreTest, AFullFileDropsFurtherMessagesAndLogsOnce) {
  auto writer = store().openWriter(at(kNow));
  ASSERT_TRUE(writer);
  const std::string mebibyteLine(1024 * 1024 - 1, ' ');  // with its line feed, 1 MiB
  for (int i = 0; i < 15; ++i) ASSERT_EQ(writer->append(mebibyteLine), MeetSpoolWriter::AppendResult::appended);
  // Fifteen full mebibytes plus this line and its line feed leave exactly 29 bytes of the 16 MiB
  // limit.
  ASSERT_EQ(writer->append(std::string(1024 * 1024 - 30, ' ')), MeetSpoolWriter::AppendResult::appended);
  const auto size = static_cast<std::uintmax_t>(MeetSpoolWriter::maxFileBytes - 29);
  ASSERT_EQ(fs::file_size(writer->path()), size);
  welm::test::LogCapture logs;
  // With their line feeds these two need 64 and 30 bytes, more than the 29 left. A refused message
  // must not be written in part.
  EXPECT_EQ(writer->append(startLine("a")), MeetSpoolWriter::AppendResult::fileFull);
  EXPECT_EQ(writer->append(std::string(29, ' ')), MeetSpoolWriter::AppendResult::fileFull);
  EXPECT_EQ(fs::file_size(writer->path()), size);
  // 28 bytes and the line feed reach the limit exactly, so it is inclusive, and an earlier refusal
  // does not shut out shorter messages.
  EXPECT_EQ(writer->append(std::string(28, ' ')), MeetSpoolWriter::AppendResult::appended);  // what still fits
  EXPECT_EQ(fs::file_size(writer->path()), static_cast<std::uintmax_t>(MeetSpoolWriter::maxFileBytes));
  EXPECT_EQ(logs.lines().filter("full").size(), 1);
}

// The disk of a failing host: writes pass until armed; an armed append lands `landed` bytes (a
// short write) and fails on the writer's next call, or fails at once. Either way the other host
// appends in the middle, as a host running at the same time would.
struct FailingDisk {
  int error = 0;
  std::size_t landed = 0;
  std::function<void()> meanwhile;
  bool armed = false;
  // Set between the two calls of an armed append that lands bytes first: the short write, then the
  // failure.
  bool partWritten = false;

  ssize_t write(int fd, const char* data, std::size_t size) {
    if (!armed) return ::write(fd, data, size);
    if (landed > 0 && !partWritten) {
      partWritten = true;
      // Returns fewer bytes than asked, as write() may, so the writer has to come back for the
      // rest and meets the error then. The other host appends while the torn bytes are in the
      // failing writer's file.
      const ssize_t n = ::write(fd, data, std::min(landed, size));
      meanwhile();
      return n;
    }
    if (landed == 0) meanwhile();
    // Disarmed first, so the writer's later calls reach the real file again. errno is set after
    // meanwhile() has run, because the other host's system calls could overwrite it.
    armed = partWritten = false;
    errno = error;
    return -1;
  }
};

TEST_F(MeetSpoolStoreTest, AFailingWriterCutsBackOnlyItsOwnBytes) {
  struct Case {
    const char* name;
    int error;
    std::size_t landed;
  };
  const Case cases[] = {
      {"file too large at once", EFBIG, 0},
      {"disk full part-way", ENOSPC, 40},
      {"quota after one byte", EDQUOT, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store().deleteAll();
    auto other = store().openWriter(at(kNow + 0.5));
    ASSERT_TRUE(other);
    std::vector<std::string> acknowledged;  // both hosts' appended messages
    int otherCount = 0;
    const auto otherAppends = [&] {
      const std::string line = startLine("other" + std::to_string(otherCount++));
      if (other->append(line) == MeetSpoolWriter::AppendResult::appended) acknowledged.push_back(line);
    };
    FailingDisk disk{c.error, c.landed, otherAppends};
    auto failing = store().openWriter(at(kNow + 0.1), [&disk](int fd, const char* data, std::size_t size) {
      return disk.write(fd, data, size);
    });
    ASSERT_TRUE(failing);
    for (int i = 0; i < 6; ++i) {
      otherAppends();
      // Turns 1, 3 and 5 fail, each after a good turn, so cutting back has an earlier message in
      // front of it to spare.
      disk.armed = i % 2 == 1;
      const std::string line = startLine("failing" + std::to_string(i));
      const auto result = failing->append(line);
      if (i % 2 == 1) {
        EXPECT_EQ(result, MeetSpoolWriter::AppendResult::failed);
        EXPECT_EQ(errno, c.error);
      } else {
        ASSERT_EQ(result, MeetSpoolWriter::AppendResult::appended);
        acknowledged.push_back(line);
      }
    }
    ASSERT_EQ(otherCount, 9);  // six turns of its own and three in the middle of failing appends
    // Nine from the other host, plus turns 0, 2 and 4 of the failing one.
    ASSERT_EQ(acknowledged.size(), 12u);

    auto seen = welm::test::countedSpoolLines(store().spoolFiles());
    for (const auto& line : acknowledged) EXPECT_EQ(seen[line], 1) << line;
    EXPECT_EQ(seen.size(), acknowledged.size());  // nothing of a failed append is left
  }
}

TEST_F(MeetSpoolStoreTest, ABadLineIsSkippedNotItsFile) {
  // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it, so the middle line is
  // invalid text although its JSON structure looks complete.
  write("1.jsonl", startLine("a") + "\n{\"v\":1,\"type\":\"call_start\",\"callId\":\"\xC3\x28\",\"startedAtMs\":1}\n" +
                       startLine("b") + "\n");
  write("2.jsonl", "\xFF\xFE\n" + startLine("c") + "\n");
  const auto calls = store().readCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].callId, "a");
  EXPECT_EQ(calls[1].callId, "b");
  EXPECT_EQ(calls[2].callId, "c");
}

TEST_F(MeetSpoolStoreTest, PruningFoldsEachSettledPastHourIntoOneFileAndReadsTheSameCalls) {
  // This gives 1800000000 - 10800 = 1799989200. The division rounds down to a whole hour, so hour
  // + 3599 is the last second that belongs with hour + 5.
  const long long hour = static_cast<long long>(kNow) / 3600 * 3600 - 3 * 3600;  // three hours back
  const auto name = [](long long second, const std::string& rest) { return std::to_string(second) + rest; };
  write(name(hour + 5, "-11.jsonl"), startLine("a") + "\n");
  write(name(hour + 5, "-12.jsonl"), startLine("b"));  // a run cut off mid-line
  write(name(hour + 3599, "-13.jsonl"), startLine("c") + "\n");
  write(name(hour + 3600, "-14.jsonl"), startLine("d") + "\n");  // the next hour, alone: stays
  write(name(hour - 10, "-15.jsonl"), startLine("e") + "\n");  // the hour before, alone with...
  write(name(hour - 20, "-16.jsonl"), startLine("f") + "\n");  // ...this one, still written to
  const timespec recent[2] = {{static_cast<time_t>(kNow), 0}, {static_cast<time_t>(kNow), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir() / name(hour - 20, "-16.jsonl")).c_str(), recent, 0), 0);
  write(name(static_cast<long long>(kNow) - 60, "-17.jsonl"), startLine("g") + "\n");  // this hour
  write(name(static_cast<long long>(kNow) - 30, "-18.jsonl"), startLine("h") + "\n");
  std::vector<std::string> before;
  for (const auto& call : store().readCalls()) before.push_back(call.callId);

  welm::test::LogCapture logs;
  store().prune(at(kNow));
  // The folded file carries the latest start second of its members, here 1799992799, so age
  // pruning measures it from its newest run.
  const std::string folded = name(hour + 3599, "-folded.jsonl");
  EXPECT_EQ(names(), (std::vector<std::string>{name(hour - 20, "-16.jsonl"), name(hour - 10, "-15.jsonl"), folded,
                                               name(hour + 3600, "-14.jsonl"),
                                               name(static_cast<long long>(kNow) - 60, "-17.jsonl"),
                                               name(static_cast<long long>(kNow) - 30, "-18.jsonl")}));
  EXPECT_TRUE(logs.contains(QString::fromStdString("folded 3 meet spool files into " + folded)));
  std::ifstream in(dir() / folded, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // b came without a line feed. Folding adds one, or b and c would merge into a line that is no
  // JSON object.
  EXPECT_EQ(text, startLine("a") + "\n" + startLine("b") + "\n" + startLine("c") + "\n");
  EXPECT_EQ(fs::status(dir() / folded).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> after;
  for (const auto& call : store().readCalls()) after.push_back(call.callId);
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);

  // A late file of a folded hour joins the folded file at the next prune, at once.
  write(name(hour + 7, "-19.jsonl"), startLine("i") + "\n");
  store().prune(at(kNow));
  EXPECT_FALSE(fs::exists(dir() / name(hour + 7, "-19.jsonl")));
  std::ifstream again(dir() / folded, std::ios::binary);
  const std::string joined((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(joined, startLine("i") + "\n" + startLine("a") + "\n" + startLine("b") + "\n" + startLine("c") + "\n");
}

TEST_F(MeetSpoolStoreTest, ReaderSkipsOversizedFilesAndStopsAtTheReadCapNewestFirst) {
  write("1000.jsonl", startLine("oldest") + "\n");
  write("2000.jsonl", startLine("huge") + "\n");
  ASSERT_EQ(::truncate((dir() / "2000.jsonl").c_str(), MeetSpoolStore::maxFileBytes + 1), 0);
  for (const char* name : {"3000.jsonl", "4000.jsonl"}) {
    write(name, startLine(name) + "\n");
    // truncate() lengthens each file with zero bytes to 16 MiB, so the two use up the read cap
    // exactly. The zeros behind the line feed yield no call.
    ASSERT_EQ(::truncate((dir() / name).c_str(), 16 * 1024 * 1024), 0);
  }
  welm::test::LogCapture logs;
  const auto calls = store().readCalls();
  ASSERT_EQ(calls.size(), 2u);  // the two newest fill the 32 MiB; the oldest waits
  EXPECT_EQ(calls[0].callId, "3000.jsonl");
  EXPECT_EQ(calls[1].callId, "4000.jsonl");
  EXPECT_TRUE(logs.contains("skipping the oversized spool file 2000.jsonl"));
  EXPECT_TRUE(logs.contains("skipped 1 older spool file(s)"));
}

TEST_F(MeetSpoolStoreTest, AReaderRacingTheWriterNeverLosesCompleteLines) {
  auto writer = store().openWriter(at(kNow));
  ASSERT_TRUE(writer);
  const int total = 300;
  std::atomic<int> written{0};
  std::thread producer([&] {
    // At about 20 KB a line, a read can easily end inside one. 300 of them come to about 6 MB,
    // well under the file limit.
    const std::string pad(20000, 'x');
    for (int i = 0; i < total; ++i) {
      const std::string line = R"({"v":1,"type":"call_start","callId":"c)" + std::to_string(i) +
                               R"(","startedAtMs":1,"pad":")" + pad + "\"}";
      ASSERT_EQ(writer->append(line), MeetSpoolWriter::AppendResult::appended);
      // Raised after append() has returned, so a reader that sees n knows that n whole lines are
      // in the file.
      written.store(i + 1);
    }
  });
  std::size_t previous = 0;
  while (written.load() < total) {
    // Taken before the read: lines finished during it may show up as well, so the number of calls
    // has a lower bound but no exact value.
    const int before = written.load();
    const auto calls = store().readCalls();
    EXPECT_GE(calls.size(), static_cast<std::size_t>(before));  // every line appended before the read
    EXPECT_GE(calls.size(), previous);
    for (std::size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i].callId, "c" + std::to_string(i));
    previous = calls.size();
  }
  producer.join();
  EXPECT_EQ(store().readCalls().size(), static_cast<std::size_t>(total));
}

TEST_F(MeetSpoolStoreTest, MatchingIsOffWithTheSwitchAndLogsTheNumberOfCallsWithoutAMatch) {
  // The spool counts in milliseconds, match() in seconds: the call lasts 600000 ms from startMs,
  // the same span as a recording from kNow to kNow + 600.
  const double startMs = kNow * 1000;
  write("1.jsonl",
        R"({"v":1,"type":"call_start","callId":"a","startedAtMs":)" + std::to_string(startMs) + "}\n" +
            R"({"v":1,"type":"call_end","callId":"a","endedAtMs":)" + std::to_string(startMs + 600000) +
            R"(,"participants":["Ann"],"speakerTimeline":[{"name":"Ann","startMs":)" + std::to_string(startMs) +
            R"(,"endMs":)" + std::to_string(startMs + 1000) + "}]}\n");
  // "1.jsonl" is far older than three days: only a match with the switch on prunes it.
  EXPECT_FALSE(store().match(kNow, kNow + 600, false, at(kNow)));
  EXPECT_EQ(names().size(), 1u);
  write(std::to_string(static_cast<long long>(kNow)) + ".jsonl",
        welm::test::fileText(dir() / "1.jsonl"));
  const auto match = store().match(kNow, kNow + 600, true, at(kNow));
  ASSERT_TRUE(match);
  EXPECT_EQ(match->call.callId, "a");
  EXPECT_EQ(names().size(), 1u);  // the old copy was pruned

  write(std::to_string(static_cast<long long>(kNow) + 1) + ".jsonl", startLine("b") + "\n");
  welm::test::LogCapture logs;
  // Call a ended at kNow + 600 and b started at 1 ms, so neither is near a recording that begins
  // at kNow + 5000.
  EXPECT_FALSE(store().match(kNow + 5000, kNow + 6000, true, at(kNow)));
  EXPECT_TRUE(logs.contains("no Meet call matches this recording (2 known)"));
}

}  // namespace
