#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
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

constexpr double kNow = 1'800'000'000;

kvz::Date at(double seconds) {
  return kvz::Date(std::chrono::duration_cast<kvz::Date::duration>(std::chrono::duration<double>(seconds)));
}

class MeetSpoolStoreTest : public ::testing::Test {
 protected:
  fs::path dir() const { return fs::path(temp_.path().toStdString()) / "meet"; }
  MeetSpoolStore store() const { return MeetSpoolStore(dir()); }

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

std::string startLine(const std::string& id, double startMs = 1) {
  return R"({"v":1,"type":"call_start","callId":")" + id + R"(","startedAtMs":)" + std::to_string(startMs) + "}";
}

TEST_F(MeetSpoolStoreTest, ListsOnlyRegularJsonlFilesInNameOrder) {
  EXPECT_TRUE(names().empty());  // no folder yet
  write("1700000000.jsonl", "");
  write("999999999.jsonl", "");
  write("notes.txt", "");
  write("1700000001.JSONL", "");
  fs::create_directories(dir() / "1700000002.jsonl");
  fs::create_symlink(dir() / "1700000000.jsonl", dir() / "1700000003.jsonl");
  ASSERT_EQ(::mkfifo((dir() / "1700000004.jsonl").c_str(), 0600), 0);  // reading it would block
  EXPECT_EQ(names(), (std::vector<std::string>{"1700000000.jsonl", "999999999.jsonl"}));
}

TEST_F(MeetSpoolStoreTest, PrunesByNameStampElseModificationTime) {
  const double cutoff = kNow - MeetSpoolStore::pruneAgeSeconds;
  write(std::to_string(static_cast<long long>(cutoff - 1)) + ".jsonl", "");
  write(std::to_string(static_cast<long long>(cutoff)) + ".jsonl", "");
  write("word.jsonl", "");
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

TEST_F(MeetSpoolStoreTest, TwoWritersInOneSecondShareAFileAndBothMessagesAreRead) {
  auto first = store().openWriter(at(kNow + 0.2));
  auto second = store().openWriter(at(kNow + 0.9));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->path(), second->path());
  EXPECT_EQ(first->path().filename(), "1800000000.jsonl");
  EXPECT_EQ(first->append(startLine("a")), MeetSpoolWriter::AppendResult::appended);
  EXPECT_EQ(second->append(startLine("b")), MeetSpoolWriter::AppendResult::appended);
  const auto calls = store().readCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].callId, "b");
  struct stat folder {};
  ASSERT_EQ(::stat(dir().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
}

TEST_F(MeetSpoolStoreTest, WriterTightensModeRepairsATornEndAndRefusesLinks) {
  write("1.jsonl", startLine("a") + "\n" + R"({"v":1,"type":"call_start","callId":"torn")");
  ASSERT_EQ(::chmod((dir() / "1.jsonl").c_str(), 0644), 0);
  auto writer = MeetSpoolWriter::open(dir() / "1.jsonl");
  ASSERT_TRUE(writer);
  struct stat st {};
  ASSERT_EQ(::stat((dir() / "1.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(writer->append(startLine("b")), MeetSpoolWriter::AppendResult::appended);
  const auto calls = store().readCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].callId, "b");  // the torn line did not swallow the new one

  fs::create_symlink(dir() / "1.jsonl", dir() / "2.jsonl");
  EXPECT_FALSE(MeetSpoolWriter::open(dir() / "2.jsonl"));
  fs::create_directories(dir() / "3.jsonl");
  EXPECT_FALSE(MeetSpoolWriter::open(dir() / "3.jsonl"));
}

TEST_F(MeetSpoolStoreTest, AFullFileDropsFurtherMessagesAndLogsOnce) {
  write("1.jsonl", "");
  ASSERT_EQ(::truncate((dir() / "1.jsonl").c_str(), MeetSpoolWriter::maxFileBytes - 30), 0);
  auto writer = MeetSpoolWriter::open(dir() / "1.jsonl");
  ASSERT_TRUE(writer);
  welm::test::LogCapture logs;
  EXPECT_EQ(writer->append(startLine("a")), MeetSpoolWriter::AppendResult::fileFull);
  EXPECT_EQ(writer->append(startLine("b")), MeetSpoolWriter::AppendResult::fileFull);
  EXPECT_EQ(fs::file_size(dir() / "1.jsonl"), static_cast<std::uintmax_t>(MeetSpoolWriter::maxFileBytes - 30));
  // What still fits is written: a line feed to end the torn last line, then the message.
  EXPECT_EQ(writer->append(std::string(29, ' ')), MeetSpoolWriter::AppendResult::fileFull);
  EXPECT_EQ(writer->append(std::string(28, ' ')), MeetSpoolWriter::AppendResult::appended);
  EXPECT_EQ(fs::file_size(dir() / "1.jsonl"), static_cast<std::uintmax_t>(MeetSpoolWriter::maxFileBytes));
  EXPECT_EQ(logs.lines().filter("full").size(), 1);
}

TEST_F(MeetSpoolStoreTest, ABadLineIsSkippedNotItsFile) {
  write("1.jsonl", startLine("a") + "\n{\"v\":1,\"type\":\"call_start\",\"callId\":\"\xC3\x28\",\"startedAtMs\":1}\n" +
                       startLine("b") + "\n");
  write("2.jsonl", "\xFF\xFE\n" + startLine("c") + "\n");
  const auto calls = store().readCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].callId, "a");
  EXPECT_EQ(calls[1].callId, "b");
  EXPECT_EQ(calls[2].callId, "c");
}

TEST_F(MeetSpoolStoreTest, ReaderSkipsOversizedFilesAndStopsAtTheReadCapNewestFirst) {
  write("1000.jsonl", startLine("oldest") + "\n");
  write("2000.jsonl", startLine("huge") + "\n");
  ASSERT_EQ(::truncate((dir() / "2000.jsonl").c_str(), MeetSpoolStore::maxFileBytes + 1), 0);
  for (const char* name : {"3000.jsonl", "4000.jsonl"}) {
    write(name, startLine(name) + "\n");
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
    const std::string pad(20000, 'x');
    for (int i = 0; i < total; ++i) {
      const std::string line = R"({"v":1,"type":"call_start","callId":"c)" + std::to_string(i) +
                               R"(","startedAtMs":1,"pad":")" + pad + "\"}";
      ASSERT_EQ(writer->append(line), MeetSpoolWriter::AppendResult::appended);
      written.store(i + 1);
    }
  });
  std::size_t previous = 0;
  while (written.load() < total) {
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
  EXPECT_FALSE(store().match(kNow + 5000, kNow + 6000, true, at(kNow)));
  EXPECT_TRUE(logs.contains("no Meet call matches this recording (2 known)"));
}

}  // namespace
