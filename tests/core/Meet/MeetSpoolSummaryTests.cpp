/*
 * Checks the text report that lists parsed calls, matches them against a window and shows the
 * payload that would go with the recording. Most tests feed spool text through MeetSpool::parse,
 * hand the calls to MeetSpoolSummary::make and compare the printed lines and the exit-style
 * status. The rest check escaping, since names in the spool can carry control characters that a
 * terminal would act on.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "KVZCore/Meet/MeetSpool.h"
#include "KVZCore/Meet/MeetSpoolSummary.h"

using kvz::MeetCall;
using kvz::MeetSpoolSummary;

namespace {

// Ends every line with a line feed, so expected output can be written as one block of text.
std::string joined(const MeetSpoolSummary& summary) {
  std::string out;
  for (const auto& line : summary.lines) out += line + "\n";
  return out;
}

// All lines sit in one spool text. The call c1 is complete, while h has only a health line. Its
// time of 1e20 exceeds any 64-bit integer, so it can only print in full if formatting does not go
// through one.
std::vector<MeetCall> sampleCalls() {
  return kvz::MeetSpool::parse({
      R"({"v":1,"type":"call_start","callId":"c1","startedAtMs":1000,"meetingCode":"abc"})"
      "\n"
      R"({"v":1,"type":"call_end","callId":"c1","endedAtMs":61000.9,"selfName":"Me","participants":["Ann","Bo \"B\"\\"],"speakerTimeline":[{"name":"Ann","startMs":2000,"endMs":3000},{"name":"Bo \"B\"\\","startMs":4000,"endMs":5000.7}]})"
      "\n"
      R"({"v":1,"type":"health","callId":"h","atMs":1e20,"status":"selectors_broken"})"
      "\n"});
}

TEST(MeetSpoolSummary, GoldenOutputs) {
  struct Case {
    const char* name;
    std::size_t files;
    std::vector<MeetCall> calls;
    std::optional<double> start, end;
    int status;
    std::string expected;
  };
  // Times lose their fraction, so 61000.9 prints as 61000 and 5000.7 as 5000. A dash stands for a
  // missing value. Quotes and backslashes in names are escaped here, which doubles the escaping
  // again in this literal.
  const std::string callLines =
      "  - c1 code=abc start=1000 end=61000 participants=[\"Ann\", \"Bo \\\"B\\\"\\\\\"] intervals=2 self=Me "
      "broken=false usable=true\n"
      "      Ann: 2000 → 3000\n"
      "      Bo \\\"B\\\"\\\\: 4000 → 5000\n"
      "  - h code=- start=100000000000000000000 end=- participants=[] intervals=0 self=- broken=true usable=false\n";
  // Status is 0 only when a call matches and yields a payload. In "a match" the window line shows
  // 1500 while the payload keeps 1500.5, so truncation affects the display alone. In the last row
  // the window 40000 to 61000 lies within c1, but its intervals end by 5000.7, so there is no
  // payload and the status is 1.
  const Case cases[] = {
      {"empty spool", 0, {}, std::nullopt, std::nullopt, 1,
       "spool files: 0\ncalls parsed: 0\nno usable window; nothing to match\n"},
      {"empty spool with a window", 0, {}, 0, 1000, 1,
       "spool files: 0\ncalls parsed: 0\nmatching a recording over 0 → 1000\nNO MATCH\n"},
      {"start equals end", 0, {}, 100, 100, 1, "spool files: 0\ncalls parsed: 0\nno usable window; nothing to match\n"},
      {"only a start", 0, {}, 100, std::nullopt, 1, "spool files: 0\ncalls parsed: 0\nno usable window; nothing to match\n"},
      // The default end is the far-away health start, so c1 covers too little of the window.
      {"defaults", 2, sampleCalls(), std::nullopt, std::nullopt, 1,
       "spool files: 2\ncalls parsed: 2\n" + callLines +
           "matching a recording over 1000 → 100000000000000000000\nNO MATCH\n"},
      {"a match", 1, sampleCalls(), 1500.5, 60000, 0,
       "spool files: 1\ncalls parsed: 2\n" + callLines +
           "matching a recording over 1500 → 60000\nmatched call: c1\n"
           "meetingMeta that would be posted with the recording:\n"
           R"({"participants":["Ann","Bo \"B\"\\"],"platform":"meet","recordingStartedAtMs":1500.5,)"
           R"("speakerTimeline":[{"endMs":3000.0,"name":"Ann","startMs":2000.0},{"endMs":5000.7,"name":"Bo \"B\"\\","startMs":4000.0}]})"
           "\n"},
      {"matched, nothing after the start", 1, sampleCalls(), 40000, 61000, 1,
       "spool files: 1\ncalls parsed: 2\n" + callLines +
           "matching a recording over 40000 → 61000\nmatched call: c1\nmatched, but nothing worth sending\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto summary = MeetSpoolSummary::make(c.files, c.calls, c.start, c.end);
    EXPECT_EQ(joined(summary), c.expected);
    EXPECT_EQ(summary.status, c.status);
  }
}

TEST(MeetSpoolSummary, ShowsTenIntervalsAndEscapesControlCharacters) {
  MeetCall call;
  call.callId = "id\x1b[2J";
  for (int i = 0; i < 12; ++i) call.speakerTimeline.push_back({"N\t" + std::to_string(i), double(i), double(i + 1)});
  const auto summary = MeetSpoolSummary::make(1, {call}, 0, 1);
  EXPECT_EQ(summary.lines[2].substr(0, 18), "  - id\\u001b[2J co");
  EXPECT_EQ(summary.lines[3], "      N\\u00090: 0 → 1");
  EXPECT_EQ(summary.lines[12], "      N\\u00099: 9 → 10");
  EXPECT_EQ(summary.lines[13], "matching a recording over 0 → 1");
}

TEST(MeetSpoolSummary, NamesFromTheSpoolPrintWithEveryControlAndSeparatorEscaped) {
  // C1's CSI (U+009B) drives a terminal like ESC [; U+2028 and U+2029 break lines in some viewers.
  const auto calls = kvz::MeetSpool::parse({
      R"({"v":1,"type":"call_end","callId":"c\u0085","endedAtMs":2,"selfName":"Me\t\u009b31m",)"
      R"("participants":["An\u009b[2Jn","Bo\u2028b","Cy\u2029\u007f","김 민준"],)"
      R"("speakerTimeline":[{"name":"Bo\u2028b","startMs":0,"endMs":1}]})"});
  const auto summary = MeetSpoolSummary::make(1, calls, 5, 9);
  // Stops the test before the indexing below can run past the end.
  ASSERT_GE(summary.lines.size(), 4u);
  // The call has only an end line, so its start is taken from that end and both print as 2. Hangul
  // stays readable, because only controls and separators are escaped.
  EXPECT_EQ(summary.lines[2],
            "  - c\\u0085 code=- start=2 end=2 "
            "participants=[\"An\\u009b[2Jn\", \"Bo\\u2028b\", \"Cy\\u2029\\u007f\", \"김 민준\"] intervals=1 "
            "self=Me\\u0009\\u009b31m broken=false usable=true");
  EXPECT_EQ(summary.lines[3], "      Bo\\u2028b: 0 → 1");
}

// True when `line` holds no C0 or C1 control, no DEL, no line or paragraph separator and only UTF-8.
bool safeOnATerminal(const std::string& line) {
  return MeetSpoolSummary::printable(line) == line;
}

TEST(MeetSpoolSummary, EveryPrintedLineIsEscapedTheMeetingMetaLineIncluded) {
  const auto calls = kvz::MeetSpool::parse({
      R"({"v":1,"type":"call_start","callId":"c\t1","startedAtMs":1000,"meetingCode":"ab\tc\u009b2J"})"
      "\n"
      R"({"v":1,"type":"call_end","callId":"c\t1","endedAtMs":61000,"selfName":"Me",)"
      R"("participants":["An\u009b2Jn","Bo\u2028b","Cy\u007f\tz"],)"
      R"("speakerTimeline":[{"name":"An\u009b2Jn","startMs":2000,"endMs":3000},)"
      R"({"name":"Bo\u2028b","startMs":4000,"endMs":5000},{"name":"Cy\u007f\tz","startMs":6000,"endMs":7000}]})"
      "\n"});
  const auto summary = MeetSpoolSummary::make(1, calls, 1500, 60000);
  // Status 0 means the last line is the payload, which the JSON parse below depends on.
  ASSERT_EQ(summary.status, 0);
  for (const auto& line : summary.lines) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(safeOnATerminal(line));
  }
  // The payload stays JSON, and its escapes read back as the names the spool gave.
  const auto meta = nlohmann::json::parse(summary.lines.back());
  EXPECT_EQ(meta["participants"], nlohmann::json(calls.at(0).participants));
  // Parsing alone would accept raw characters too, so these searches look for the escape sequences
  // as literal text.
  EXPECT_NE(summary.lines.back().find(R"(An\u009b2Jn)"), std::string::npos);
  EXPECT_NE(summary.lines.back().find(R"(Bo\u2028b)"), std::string::npos);
  EXPECT_NE(summary.lines.back().find(R"(Cy\u007f)"), std::string::npos);
  // Unlike escaped, printable leaves quotes and backslashes alone, since changing them would break
  // the JSON line. The bytes C2 9B are the UTF-8 form of U+009B and become one escape, while a
  // stray FF is shown as a byte.
  EXPECT_EQ(MeetSpoolSummary::printable("q\"b\\ \xc2\x9b\xff"), "q\"b\\ \\u009b\\xff") << "quotes stay, bytes do not";
}

TEST(MeetSpoolSummary, EscapedTable) {
  // C2 80 and C2 9F are the first and last C1 controls, and C2 A0 lies just past them. The
  // explicit length keeps the NUL in its row. A final C3 starts a sequence that never completes,
  // so it prints as a byte value.
  const std::pair<std::string, std::string> cases[] = {
      {"plain 한글 \xC2\xA0", "plain 한글 \xC2\xA0"},  // a no-break space is no control character
      {"q\"b\\", "q\\\"b\\\\"},
      {std::string("nul\0", 4), "nul\\u0000"},
      {"\x1B\x7F\xC2\x80\xC2\x9F\xE2\x80\xA8\xE2\x80\xA9", "\\u001b\\u007f\\u0080\\u009f\\u2028\\u2029"},
      {"bad\xFF\xC3", "bad\\xff\\xc3"},  // not UTF-8: byte values
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(MeetSpoolSummary::escaped(text), expected);
  }
}

}  // namespace
