/*
 * Runs the real program as a child process and checks the Meet native host from the outside: bytes
 * on its pipes, its exit status, its log and the spool files it leaves. A test writes
 * length-prefixed frames, waits for the acknowledgement of each accepted or ignored message,
 * closes the input and waits for the exit before it reads the spool. Several tests then feed the
 * same spool to the reader class or to a second run of the program in report mode. The fixture
 * gives each test its own data home and scratch folder, so spools do not mix.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "KVZCore/Wire/JsonCodec.h"
#include "Meet/MeetSpoolStore.h"
#include "TemporaryDataHome.h"
#include "WelmHost.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using welm::test::ackFrame;
using welm::test::frame;
using welm::test::header;

namespace {

class MeetNativeHostProcess : public ::testing::Test {
 protected:
  // By default SIGPIPE would end the whole test program; when it is ignored, the write just fails.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }  // writes to a host that stopped

  std::optional<welm::test::ChildProcess> startHost(const std::vector<std::string>& arguments = {welm::test::kDevOrigin}) {
    return welm::test::startProgram(arguments, errFile());
  }

  fs::path spoolFolder() const { return home_.path() / "Welm" / "meet"; }
  fs::path errFile() const { return fs::path(scratch_.path().toStdString()) / "stderr"; }
  // Reads the file anew on each call, so text logged since the last look is included.
  std::string log() const { return welm::test::fileText(errFile()); }

  std::vector<fs::path> spoolFiles() const { return welm::MeetSpoolStore(spoolFolder()).spoolFiles(); }

  // Every spool line of every file.
  std::vector<std::string> spoolLines() const {
    std::vector<std::string> lines;
    for (const auto& file : spoolFiles()) {
      for (auto& line : welm::test::linesOf(welm::test::fileText(file))) lines.push_back(std::move(line));
    }
    return lines;
  }

  welm::test::TemporaryDataHome home_;
  QTemporaryDir scratch_;
};

TEST_F(MeetNativeHostProcess, AcknowledgesEachFrameAfterItsBodyAndWritesOnlyAcks) {
  auto host = startHost();
  ASSERT_TRUE(host);
  const std::string first = R"({"v":1,"type":"call_start","callId":"a","startedAtMs":1})";
  // The header announces the full length but only 10 bytes of the body follow, which leaves the
  // host waiting in the middle of a message.
  ASSERT_TRUE(host->write(header(first.size()) + first.substr(0, 10)));
  EXPECT_EQ(host->readBytes(1, 300ms), std::nullopt);  // no answer before the body is complete
  ASSERT_TRUE(host->write(first.substr(10)));
  EXPECT_EQ(host->readBytes(ackFrame().size(), 10s), ackFrame());
  const std::string second = R"({  "v" : 1, "type":"health","callId":"a"  })";
  ASSERT_TRUE(host->write(frame(second)));
  EXPECT_EQ(host->readBytes(ackFrame().size(), 10s), ackFrame());
  host->closeInput();
  // Anything beyond the two acknowledgements already read would show up here, such as log text
  // strayed onto standard output.
  EXPECT_EQ(host->readToEnd(10s), "");
  EXPECT_EQ(host->wait(10s), 0);

  EXPECT_EQ(spoolLines(), (std::vector<std::string>{first, second}));  // as sent, spaces kept
  struct stat folder {}, file {};
  ASSERT_EQ(::stat(spoolFolder().c_str(), &folder), 0);
  // The mask keeps the set-id and sticky bits as well as the permissions, so none of those may be
  // set either.
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  ASSERT_EQ(spoolFiles().size(), 1u);
  ASSERT_EQ(::stat(spoolFiles()[0].c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_NE(log().find("native host finished after 2 message(s)"), std::string::npos) << log();
}

TEST_F(MeetNativeHostProcess, SpoolsAOneMebibyteBodyAndStopsAtBadLengthsKeepingEarlierMessages) {
  struct Case {
    const char* name;
    std::string badHeader;
  };
  // The limit is inclusive: 1048576 bytes are accepted in the body below, and 1048577 are not.
  const Case cases[] = {{"zero", header(0)}, {"one MiB and one byte", header(1048577)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one data home, so the first one's file must go before the second counts
    // lines.
    for (const auto& f : spoolFiles()) fs::remove(f);
    auto host = startHost();
    ASSERT_TRUE(host);
    std::string big = R"({"v":1,"type":"health","callId":"big","pad":")";
    // Pads the body to exactly 1048576 bytes; the 2 taken off make room for the closing quote and
    // brace.
    big += std::string(1048576 - big.size() - 2, 'x') + "\"}";
    ASSERT_EQ(big.size(), 1048576u);
    ASSERT_TRUE(host->write(frame(big)));
    EXPECT_EQ(host->readBytes(ackFrame().size(), 10s), ackFrame());
    // The result is not checked, because the host may stop at the header and close the pipe before
    // the 16 extra bytes are written. The input stays open, so the exit below is the host's own
    // decision.
    host->write(c.badHeader + std::string(16, '{'));
    EXPECT_EQ(host->wait(10s), 0);
    EXPECT_EQ(host->readToEnd(2s), "");  // no acknowledgement for the bad frame
    EXPECT_EQ(spoolLines(), std::vector<std::string>{big});
    EXPECT_NE(log().find("bad frame length"), std::string::npos) << log();
  }
}

TEST_F(MeetNativeHostProcess, AFourGibibyteHeaderEndsItAtOnceWithInputStillOpen) {
  auto host = startHost();
  ASSERT_TRUE(host);
  // No body follows and the input is not closed. A host that tried to read the announced
  // 4294967295 bytes would still be waiting when the 5 seconds are up.
  ASSERT_TRUE(host->write(header(0xFFFFFFFFu)));
  EXPECT_EQ(host->wait(5s), 0);
  EXPECT_NE(log().find("bad frame length 4294967295; stopping"), std::string::npos) << log();
}

TEST_F(MeetNativeHostProcess, AcknowledgesButDoesNotSpoolWhatIsNoObjectAndKeepsPrettyObjectsOnOneLine) {
  auto host = startHost();
  ASSERT_TRUE(host);
  const std::string pretty = "{\r\n  \"v\": 1,\n  \"type\": \"health\",\n  \"callId\": \"p\"\n}";
  // The first three are an array, text that is not JSON, and a bare JSON string. Each is
  // acknowledged like a good message, so the sender is not left waiting.
  for (const std::string& message : {std::string("[1,2]"), std::string("not json"), std::string("\"text\""), pretty}) {
    ASSERT_TRUE(host->write(frame(message)));
    EXPECT_EQ(host->readBytes(ackFrame().size(), 10s), ackFrame());
  }
  host->closeInput();
  EXPECT_EQ(host->wait(10s), 0);
  const auto lines = spoolLines();
  ASSERT_EQ(lines.size(), 1u);
  // Compared as parsed values, because the text has to change: the spool holds one message per
  // line, so the line breaks cannot stay.
  EXPECT_EQ(kvz::json::parse(lines[0]), kvz::json::parse(pretty));
  const auto calls = welm::MeetSpoolStore(spoolFolder()).readCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].callId, "p");
  // The count covers spooled messages, not the four that were acknowledged.
  EXPECT_NE(log().find("native host finished after 1 message(s)"), std::string::npos) << log();
}

TEST_F(MeetNativeHostProcess, FramesThatAreNotExactlyOneObjectAreRefusedAndTheReportSkipsSuchLines) {
  auto host = startHost();
  ASSERT_TRUE(host);
  const std::string object = R"({"v":1,"type":"call_start","callId":"bad","startedAtMs":1})";
  // Each entry holds a complete object or something close to it, spoiled by a NUL, trailing text
  // or bytes that are not UTF-8. In the last one, 0xC3 opens a two-byte sequence but 0x28 is no
  // continuation byte. The NULs are added to std::string, which keeps them and counts them in the
  // frame length.
  const std::string hostile[] = {
      object + '\0' + " junk \xFF",  // the JSON reader stops at the NUL
      object + '\0',
      '\0' + object,
      object + " junk",
      object + " \xFF",
      R"({"v":1,"type":"call_start","callId":")" "\xC3\x28" R"(","startedAtMs":1})",
  };
  for (const auto& message : hostile) {
    ASSERT_TRUE(host->write(frame(message)));
    EXPECT_EQ(host->readBytes(ackFrame().size(), 10s), ackFrame());
  }
  const std::string good = R"({"v":1,"type":"call_start","callId":"good","startedAtMs":1})";
  ASSERT_TRUE(host->write(frame(good)));
  EXPECT_EQ(host->readBytes(ackFrame().size(), 10s), ackFrame());
  host->closeInput();
  EXPECT_EQ(host->wait(10s), 0);
  EXPECT_EQ(spoolLines(), std::vector<std::string>{good});
  std::size_t refusals = 0;
  // Moving on by one after each hit keeps find from returning the same place again. The host has
  // exited, so the log no longer grows between reads.
  for (std::size_t at = 0; (at = log().find("ignoring a message that is not a JSON object", at)) != std::string::npos; ++at) {
    ++refusals;
  }
  EXPECT_EQ(refusals, std::size(hostile)) << log();
  EXPECT_NE(log().find("native host finished after 1 message(s)"), std::string::npos) << log();

  // A line put into the spool by another hand, with a NUL and junk after the object.
  { std::ofstream(spoolFolder() / "1000-1.jsonl", std::ios::binary) << object << '\0' << " junk\n"; }
  const auto report = welm::test::runToEnd({"--meet-spool-report"}, errFile());
  // Both files are counted but one call is parsed: the line with the NUL is dropped, although a
  // complete object stands in front of it.
  EXPECT_NE(report.out.find("spool files: 2\ncalls parsed: 1\n  - good "), std::string::npos) << report.out;
}

TEST_F(MeetNativeHostProcess, AHostOverItsFileSizeLimitLosesNothingOfAnotherHostStartedWithIt) {
  // Browsers start one host per message: two run at once, usually within one second. The limited
  // one's appends fail with EFBIG (dash counts ulimit -f in 512-byte blocks) and it goes on.
  const fs::path limitedErr = fs::path(scratch_.path().toStdString()) / "limited-stderr";
  // Two blocks of 512 bytes allow 1024 bytes per file. Going past that raises SIGXFSZ, which ends
  // a process by default, so the later acknowledgements and the exit status 0 show that the host
  // lives through it.
  auto limited = welm::test::startProgram({welm::test::kDevOrigin}, limitedErr, WELM_BINARY_DIR "/Welm/welm",
                                          "ulimit -f 2");
  auto other = startHost();
  ASSERT_TRUE(limited && other);
  // With its newline, a limited message takes about 134 bytes, so a file of 1024 bytes has room
  // for roughly seven of the 40.
  const auto message = [](const std::string& id) {
    return R"({"v":1,"type":"call_start","callId":")" + id + R"(","startedAtMs":1,"pad":")" + std::string(60, 'x') +
           "\"}";
  };
  std::vector<std::string> otherMessages;
  for (int i = 0; i < 40; ++i) {
    otherMessages.push_back(message("other" + std::to_string(i)));
    // Sending to both hosts before reading either answer keeps them working side by side.
    ASSERT_TRUE(limited->write(frame(message("limited" + std::to_string(i)))));
    ASSERT_TRUE(other->write(frame(otherMessages.back())));
    // The acknowledgement is expected even for messages that could not be appended.
    ASSERT_EQ(limited->readBytes(ackFrame().size(), 10s), ackFrame()) << i;
    ASSERT_EQ(other->readBytes(ackFrame().size(), 10s), ackFrame()) << i;
  }
  limited->closeInput();
  other->closeInput();
  EXPECT_EQ(limited->wait(10s), 0);
  EXPECT_EQ(other->wait(10s), 0);
  const std::string limitedLog = welm::test::fileText(limitedErr);
  EXPECT_NE(limitedLog.find("could not append a message to the spool: File too large"), std::string::npos)
      << limitedLog;

  auto seen = welm::test::countedSpoolLines(spoolFiles());
  // Exactly one, so a line that was lost, damaged or written twice fails.
  for (const auto& line : otherMessages) EXPECT_EQ(seen[line], 1) << line;
  std::size_t limitedLines = 0;
  for (const auto& [line, count] : seen) {
    if (line.find("\"limited") != std::string::npos) limitedLines += static_cast<std::size_t>(count);
  }
  // More than none proves that the limited host did write before it hit the limit; fewer than 40
  // proves that the limit took effect.
  EXPECT_GT(limitedLines, 0u);
  EXPECT_LT(limitedLines, 40u);
}

TEST_F(MeetNativeHostProcess, AHalfMillionLevelObjectCrashesNeitherHostNorReaderNorReport) {
  auto host = startHost();
  ASSERT_TRUE(host);
  const int depth = 500000;
  // Arrays through the host: objects at 5 bytes a level would pass the frame cap.
  std::string nested = R"({"v":1,"type":"call_end","callId":"deep","endedAtMs":2000,"participants":["Ann",)";
  // An array level costs two bytes, so 500000 levels take 1000000 bytes and leave room for the
  // rest of the message under the cap of 1048576.
  nested += std::string(depth, '[') + std::string(depth, ']');
  nested += R"(],"speakerTimeline":[{"name":"Ann","startMs":1000,"endMs":1900}]})";
  ASSERT_LE(nested.size(), 1048576u);
  ASSERT_TRUE(host->write(frame(nested)));
  EXPECT_EQ(host->readBytes(ackFrame().size(), 20s), ackFrame());
  host->closeInput();
  EXPECT_EQ(host->wait(20s), 0);

  // Objects straight into the spool, for the reader and the report.
  std::string objects = R"({"v":1,"type":"call_end","callId":"deeper","endedAtMs":2000,"participants":["Bob",)";
  // Each level costs six bytes with its closing brace, about 3 MB in all. That is too much for one
  // frame, so this line skips the host.
  for (int i = 0; i < depth; ++i) objects += "{\"a\":";
  objects += "0" + std::string(depth, '}');
  objects += R"(],"speakerTimeline":[{"name":"Bob","startMs":5000,"endMs":5100}]})";
  { std::ofstream(spoolFolder() / "1000.jsonl") << objects << "\n"; }

  const auto calls = welm::MeetSpoolStore(spoolFolder()).readCalls();
  ASSERT_EQ(calls.size(), 2u);
  // The deep value sits in the participants list beside a name; it is dropped and the name is
  // kept. The file written by hand comes first.
  EXPECT_EQ(calls[0].participants, std::vector<std::string>{"Bob"});
  EXPECT_EQ(calls[1].participants, std::vector<std::string>{"Ann"});
  const auto report = welm::test::runToEnd({"--meet-spool-report", "--start", "1000", "--end", "2000"}, errFile());
  EXPECT_EQ(report.status, 1) << report.out;  // ended calls of no length: no match, but no crash
  EXPECT_NE(report.out.find("calls parsed: 2\n"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find("NO MATCH"), std::string::npos) << report.out;
}

TEST_F(MeetNativeHostProcess, EndOfInputInsideTheHeaderIsANormalEnd) {
  auto host = startHost({"--native-host"});  // the flag alone also runs the host
  ASSERT_TRUE(host);
  // The explicit length keeps the NUL, which would otherwise end the string after one byte. Two of
  // the four header bytes arrive, and then the input ends.
  ASSERT_TRUE(host->write(std::string("\x05\x00", 2)));
  host->closeInput();
  EXPECT_EQ(host->wait(10s), 0);
  EXPECT_EQ(host->readToEnd(2s), "");
  EXPECT_NE(log().find("native host started origin=none"), std::string::npos) << log();
}

TEST_F(MeetNativeHostProcess, RefusesAnOriginThatIsNotAllowedBeforeAnySpoolFileExists) {
  // An id of the right shape that is not on the list, one made of path parts, and an empty one.
  for (const std::string& origin : {std::string("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"),
                                    std::string("chrome-extension://../../etc/"), std::string("chrome-extension://")}) {
    SCOPED_TRACE(origin);
    auto host = startHost({origin});
    ASSERT_TRUE(host);
    EXPECT_EQ(host->wait(10s), 1);  // input still open: it read nothing
    // The refusal has to come before the spool is opened, since not even its folder may be left
    // behind.
    EXPECT_FALSE(fs::exists(spoolFolder()));
    EXPECT_NE(log().find("not an allowed extension"), std::string::npos) << log();
  }
}

TEST_F(MeetNativeHostProcess, AFileInPlaceOfTheSpoolFolderRefusesToRun) {
  // The parent folder is real and a plain file takes the spool's own path, so the folder cannot be
  // created there.
  fs::create_directories(spoolFolder().parent_path());
  { std::ofstream(spoolFolder()) << "not a folder"; }
  auto host = startHost();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->wait(10s), 1);
  EXPECT_EQ(host->readToEnd(2s), "");
  EXPECT_NE(log().find("could not open a spool file; refusing to run"), std::string::npos) << log();
  // The host must not delete or overwrite what stands in its way.
  EXPECT_EQ(welm::test::fileText(spoolFolder()), "not a folder");
}

TEST_F(MeetNativeHostProcess, ACallSentThroughTheHostComesOutOfTheReport) {
  auto host = startHost();
  ASSERT_TRUE(host);
  const std::string start = R"({"v":1,"type":"call_start","callId":"rt","startedAtMs":1000000,"meetingCode":"abc"})";
  const std::string end =
      R"({"v":1,"type":"call_end","callId":"rt","endedAtMs":1600000,"selfName":"Me","participants":["Me","Ann/Lee","Bob"],)"
      R"("speakerTimeline":[{"name":"Ann/Lee","startMs":1100000,"endMs":1200000},{"name":"Me","startMs":1200000,"endMs":1300000}]})";
  for (const auto& message : {start, end}) {
    ASSERT_TRUE(host->write(frame(message)));
    ASSERT_EQ(host->readBytes(ackFrame().size(), 10s), ackFrame());
  }
  host->closeInput();
  ASSERT_EQ(host->wait(10s), 0);

  // The window equals the call's own start and end, so the match is complete and the status is 0.
  const auto run = welm::test::runToEnd({"--meet-spool-report", "--start", "1000000", "--end", "1600000"}, errFile());
  EXPECT_EQ(run.status, 0);
  // "Me" is the sender's own name, so it leaves the participants and its interval is dropped,
  // which turns two intervals into one. Bob is listed for the call but has no interval, and the
  // posted meetingMeta names Ann/Lee alone.
  EXPECT_EQ(run.out,
            "spool files: 1\n"
            "calls parsed: 1\n"
            "  - rt code=abc start=1000000 end=1600000 participants=[\"Ann/Lee\", \"Bob\"] intervals=1 self=Me "
            "broken=false usable=true\n"
            "      Ann/Lee: 1100000 → 1200000\n"
            "matching a recording over 1000000 → 1600000\n"
            "matched call: rt\n"
            "meetingMeta that would be posted with the recording:\n"
            R"({"participants":["Ann/Lee"],"platform":"meet","recordingStartedAtMs":1000000.0,)"
            R"("speakerTimeline":[{"endMs":1200000.0,"name":"Ann/Lee","startMs":1100000.0}]})"
            "\n");
}

TEST_F(MeetNativeHostProcess, ReportGoldenOutputsWithoutAMatch) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  // The status is 1 in each case, but the text differs. A window from 5 to 9 is usable and finds
  // no call, while one from 100 to 100 has no length and is treated like a missing window.
  const Case cases[] = {
      {{"--meet-spool-report"}, "spool files: 0\ncalls parsed: 0\nno usable window; nothing to match\n"},
      {{"--meet-spool-report", "--start", "5", "--end", "9"},
       "spool files: 0\ncalls parsed: 0\nmatching a recording over 5 → 9\nNO MATCH\n"},
      {{"--meet-spool-report", "--start", "100", "--end", "100"},
       "spool files: 0\ncalls parsed: 0\nno usable window; nothing to match\n"},
  };
  for (const auto& c : cases) {
    const auto run = welm::test::runToEnd(c.arguments, errFile());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
  }
}

}  // namespace
