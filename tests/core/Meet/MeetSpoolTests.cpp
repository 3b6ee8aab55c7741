/*
 * Checks how spool text becomes a list of calls. Each line is a JSON message, and unusable lines
 * are skipped one by one without costing their neighbours. Messages sharing a call id are folded
 * into one call in reading order, so a later line can replace what an earlier one set. Names are
 * cleaned and the user's own name removed along the way. Further tests call the name and number
 * helpers directly, and one feeds extremely deep nesting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVZCore/Meet/MeetSpool.h"

using kvz::MeetCall;
using kvz::MeetSpool;
using kvz::MeetSpeakingInterval;

namespace {

// Passes each string on as exactly one line, where MeetSpool::parse takes whole texts and splits
// them itself. The views point into lines, which outlives the call to parseLines.
std::vector<MeetCall> parse(const std::vector<std::string>& lines) {
  std::vector<std::string_view> views(lines.begin(), lines.end());
  return MeetSpool::parseLines(views);
}

std::string repeated(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(MeetSpool, SkipsLinesThatAreNotVersionOneObjectsWithACallId) {
  // Each row fails on its own, so one wrongly accepted line is enough to make the result
  // non-empty. The version must be a number: "1" and true are refused. A start or end line also
  // needs its own numeric time. The rows with a NUL append it to a std::string, because a plain
  // literal would end there.
  const std::vector<std::string> lines = {
      "",
      "   ",
      R"({"v":2,"type":"call_start","callId":"a","startedAtMs":1})",
      R"({"v":"1","type":"call_start","callId":"a","startedAtMs":1})",
      R"({"v":true,"type":"call_start","callId":"a","startedAtMs":1})",
      R"({"v":1,"type":"call_start","callId":"","startedAtMs":1})",
      R"({"v":1,"type":"call_start","callId":7,"startedAtMs":1})",
      R"({"v":1,"type":"other","callId":"a","startedAtMs":1})",
      R"({"v":1,"callId":"a","startedAtMs":1})",
      R"([{"v":1,"type":"call_start","callId":"a","startedAtMs":1}])",
      R"({"v":1,"type":"call_start","callId":"a"})",
      R"({"v":1,"type":"call_start","callId":"a","startedAtMs":"5"})",
      R"({"v":1,"type":"call_end","callId":"a"})",
      R"({"v":1,"type":"call_start","callId":"a","startedAtMs":1)",  // torn last line
      "{\"v\":1,\"type\":\"call_start\",\"callId\":\"\xFF\",\"startedAtMs\":1}",  // invalid UTF-8
      // A NUL byte ends the JSON reader's input early; the bytes after it count all the same.
      std::string(R"({"v":1,"type":"call_start","callId":"a","startedAtMs":1})") + '\0' + " junk \xFF",
      std::string(R"({"v":1,"type":"call_start","callId":"a","startedAtMs":1})") + '\0',
      R"({"v":1,"type":"call_start","callId":"a","startedAtMs":1} junk)",
  };
  EXPECT_TRUE(parse(lines).empty());
  EXPECT_TRUE(MeetSpool::parse({}).empty());
  // Texts with only line feeds, or with nothing, give no calls and no error.
  EXPECT_TRUE(MeetSpool::parse({"\n\n", ""}).empty());
}

TEST(MeetSpool, ReadsAPaddedLineWithACarriageReturnAndBothNumberForms) {
  // Spaces and a trailing carriage return around the object are ignored, so files with CRLF
  // endings can be read. Version 1.0 counts as 1.
  const auto calls = parse({"  {\"v\":1.0,\"type\":\"call_start\",\"callId\":\"a\",\"startedAtMs\":1000,\"meetingCode\":"
                            "\"abc-defg-hij\"}  \r",
                            R"({"v":1,"type":"call_end","callId":"a","endedAtMs":2000.5})"});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].startedAtMs, 1000);
  EXPECT_EQ(calls[0].endedAtMs, 2000.5);
  EXPECT_EQ(calls[0].meetingCode, "abc-defg-hij");
}

TEST(MeetSpool, FoldsStartHealthAndEndLinesPerCall) {
  // A torn line in one file does not cost the other lines of that file.
  const auto calls = MeetSpool::parse({
      R"({"v":1,"type":"call_end","callId":"late","endedAtMs":9000,"selfName":"Me","participants":["Ann"],"speakerTimeline":[{"name":"Ann","startMs":8000,"endMs":8500}]})"
      "\n{\"v\":1,\"type\":\"call_start\",\"callId\":\"torn\"\n"
      R"({"v":1,"type":"health","callId":"h1","atMs":500})"
      "\n",
      R"({"v":1,"type":"health","callId":"h2"})"
      "\n"
      R"({"v":1,"type":"call_start","callId":"late","startedAtMs":7000,"meetingCode":"x"})"
      "\n"
      R"({"v":1,"type":"health","callId":"late","atMs":1,"status":"selectors_broken"})"
      "\n"
      R"({"v":1,"type":"call_end","callId":"late","endedAtMs":9500,"speakingSignal":"ok","participants":["Bob"]})"
      "\n"
      R"({"v":1,"type":"call_start","callId":"late","startedAtMs":7100})"
      "\n"
      R"({"v":1,"type":"health","callId":"h1","atMs":99})",
  });
  ASSERT_EQ(calls.size(), 3u);
  // Order of first appearance, not of start time.
  EXPECT_EQ(calls[0].callId, "late");
  EXPECT_EQ(calls[1].callId, "h1");
  EXPECT_EQ(calls[2].callId, "h2");

  const MeetCall& late = calls[0];
  EXPECT_EQ(late.startedAtMs, 7100);          // the later start wins; the end stays
  EXPECT_EQ(late.endedAtMs, 9500);            // the second end replaces the first
  EXPECT_EQ(late.meetingCode, std::nullopt);  // a start without a code clears it
  EXPECT_EQ(late.selfName, std::nullopt);     // the second end has none
  EXPECT_EQ(late.participants, std::vector<std::string>{"Bob"});
  EXPECT_TRUE(late.speakerTimeline.empty());
  EXPECT_TRUE(late.selectorsBroken);  // sticky: a later end with another signal does not clear it
  EXPECT_FALSE(late.isUsable());

  // The first health line created h1 with 500, and the later one at 99 does not lower it.
  EXPECT_EQ(calls[1].startedAtMs, 500);  // a later health line leaves the start alone
  // A health line without a time still creates a call, with start 0. Having no end, endOrStartMs
  // falls back to that start.
  EXPECT_EQ(calls[2].startedAtMs, 0);
  EXPECT_EQ(calls[2].endOrStartMs(), 0);
}

TEST(MeetSpool, CallEndBeforeStartCreatesTheCallAtItsEnd) {
  // With no start known, the end serves as the start. The signal "broken" on an end line sets the
  // same flag as the status "selectors_broken" on a health line.
  const auto calls = parse({R"({"v":1,"type":"call_end","callId":"c","endedAtMs":5000,"speakingSignal":"broken"})"});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].startedAtMs, 5000);
  EXPECT_TRUE(calls[0].selectorsBroken);
}

TEST(MeetSpool, CleansParticipantNames) {
  const std::string composedSelf = "\u00C9mile";    // É composed
  const std::string decomposedSelf = "E\u0301mile";  // É decomposed
  // 80 and 81 user-perceived characters, each made of several code points.
  const std::string eighty = repeated("\u1112\u1161\u11AB", 80);      // decomposed 한
  const std::string eightyOne = repeated("e\u0301", 81);             // decomposed é
  // Cleaning runs before duplicates are compared, so the padded forms of Ann collapse into the
  // first. Single letters, non-strings and names made only of ideographic spaces are dropped. Both
  // spellings of Émile go because they equal the user's own name, composed or not.
  const std::string line = std::string(R"({"v":1,"type":"call_end","callId":"c","endedAtMs":1,"selfName":"  )") +
                           composedSelf + "\\t \"," + R"("participants":["Ann", " Ann", "Ann\t", "B", 4, null, "Cy\nDo", ")" +
                           decomposedSelf + "\", \"" + eighty + "\", \"" + eightyOne + "\", \"\u3000\u3000\", \"\u00C9mile\"," +
                           "\"Ann\"]}";
  const auto calls = parse({line});
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].selfName, composedSelf);
  // The 80-character name comes back in its decomposed form, so composing serves comparison and
  // does not alter the stored name.
  const std::vector<std::string> expected = {"Ann", "Cy Do", eighty};
  EXPECT_EQ(calls[0].participants, expected);
}

TEST(MeetSpool, CleanNameTable) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // Length is judged after trimming and must be 2 to 80 user-perceived characters, so " A " fails
  // although it has three bytes. Three code points forming one Hangul syllable count as one and
  // fail too. Line feeds and tabs turn into spaces before trimming, which is why those at the ends
  // vanish.
  const Case cases[] = {
      {"Ann", "Ann"},
      {" \tAnn Lee\t ", "Ann Lee"},
      {"A", std::nullopt},
      {" A ", std::nullopt},
      {"\u1112\u1161\u11AB\u1112\u1161\u11AB", "\u1112\u1161\u11AB\u1112\u1161\u11AB"},  // two decomposed syllables
      {"\u1112\u1161\u11AB", std::nullopt},  // one, however many code points
      {"Cy\nDo", "Cy Do"},
      {"Cy\r\nDo", "Cy\r Do"},  // only line feeds and tabs are replaced
      {"\nAnn\n", "Ann"},       // the line feeds became spaces first
      {std::string(80, 'x'), std::string(80, 'x')},
      {std::string(81, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MeetSpool::cleanName(c.in), c.out);
  }
}

TEST(MeetSpool, SelfNameRemovesTheUserAndBlankSelfRemovesNobody) {
  // The padded self name is trimmed before comparing, so it removes Ann from both participants and
  // timeline. A blank one is stored as an empty string and matches nobody, while a non-string
  // counts as absent.
  const auto calls = parse({
      R"({"v":1,"type":"call_end","callId":"a","endedAtMs":9,"selfName":" Ann ","participants":["Ann","Bob"],"speakerTimeline":[{"name":"Ann","startMs":1,"endMs":2},{"name":"Bob","startMs":1,"endMs":2}]})",
      R"({"v":1,"type":"call_end","callId":"b","endedAtMs":9,"selfName":"   ","participants":["Ann","Bob"]})",
      R"({"v":1,"type":"call_end","callId":"c","endedAtMs":9,"selfName":5,"participants":["Ann"]})",
  });
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].participants, std::vector<std::string>{"Bob"});
  ASSERT_EQ(calls[0].speakerTimeline.size(), 1u);
  EXPECT_EQ(calls[0].speakerTimeline[0].name, "Bob");
  EXPECT_EQ(calls[1].selfName, "");
  EXPECT_EQ(calls[1].participants, (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(calls[2].selfName, std::nullopt);
}

TEST(MeetSpool, KeepsOnlyWellFormedIntervalsInMessageOrder) {
  // The line breaks inside this literal are harmless because the helper hands it over as one line;
  // MeetSpool::parse would split it at each of them.
  const auto calls = parse({R"({"v":1,"type":"call_end","callId":"a","endedAtMs":9,"participants":["Ann"],"speakerTimeline":[
      {"name":"Ann","startMs":5,"endMs":6},
      {"name":"Ann","startMs":1,"endMs":1},
      {"name":"Ann","startMs":"1","endMs":2},
      {"name":"Ann","startMs":3,"endMs":2},
      {"name":"A","startMs":1,"endMs":2},
      {"name":7,"startMs":1,"endMs":2},
      {"startMs":1,"endMs":2},
      ["Ann",1,2],
      {"name":" Zed ","startMs":1,"endMs":2.5},
      {"name":"Ann","startMs":5,"endMs":6}]})"});
  ASSERT_EQ(calls.size(), 1u);
  // An end must lie strictly after its start, so 1 to 1 is dropped like 3 to 2. Repeated intervals
  // and speakers missing from the participants are kept, and nothing is sorted: 5 to 6 stays ahead
  // of 1 to 2.5.
  const std::vector<MeetSpeakingInterval> expected = {{"Ann", 5, 6}, {"Zed", 1, 2.5}, {"Ann", 5, 6}};
  EXPECT_EQ(calls[0].speakerTimeline, expected);
}

TEST(MeetSpool, NumberReadsOnlyFiniteJsonNumbers) {
  const kvz::Json value = kvz::json::parse(R"({"i":3,"f":2.5,"s":"4","b":true,"n":null,"a":[1],"o":{},"big":1e300})");
  EXPECT_EQ(MeetSpool::number(&value["i"]), 3);
  EXPECT_EQ(MeetSpool::number(&value["f"]), 2.5);
  EXPECT_EQ(MeetSpool::number(&value["big"]), 1e300);
  // Neither the text "4" nor true is converted to a number.
  for (const char* key : {"s", "b", "n", "a", "o"}) EXPECT_EQ(MeetSpool::number(&value[key]), std::nullopt) << key;
  // A null pointer is accepted and gives no value.
  EXPECT_EQ(MeetSpool::number(nullptr), std::nullopt);
}

TEST(MeetSpool, SurvivesAMessageNestedHalfAMillionLevelsDeep) {
  // One deep value sits among the participants and the other under a key the reader has no use
  // for. Recursing once per level could exhaust the stack, so the depth must not matter at any
  // step.
  const int depth = 500000;
  std::string line = R"({"v":1,"type":"call_end","callId":"deep","endedAtMs":9,"participants":["Ann",)";
  line += std::string(depth, '[') + std::string(depth, ']');
  line += R"(,"Bob"],"speakerTimeline":[{"name":"Ann","startMs":1,"endMs":2,"x":)";
  line += repeated("{\"k\":", depth) + "0" + std::string(depth, '}') + "}]}";
  const auto calls = parse({line});
  ASSERT_EQ(calls.size(), 1u);
  // The nested array is not a string, so it is skipped like any other bad entry and the names on
  // both sides survive.
  EXPECT_EQ(calls[0].participants, (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(calls[0].speakerTimeline.size(), 1u);
}

TEST(MeetSpool, AMessageSplitAcrossLinesIsLost) {
  // Splitting happens at every line feed, before any JSON is read, and neither half is an object
  // by itself. A writer must therefore put each message on a single line.
  const auto calls = MeetSpool::parse({"{\"v\":1,\"type\":\"call_start\",\n\"callId\":\"a\",\"startedAtMs\":1}\n"});
  EXPECT_TRUE(calls.empty());
}

}  // namespace
