/*
 * Checks how a note, its speaker turns and an optional recorded-at text turn into Markdown and
 * plain text, and how the helpers for lines, times, titles, item order and durations behave. Both
 * full exporters run on the same inputs, so a row states two outputs that have to change together.
 * The table tests put each row in a SCOPED_TRACE, so a failure names its row and the loop goes on.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Notes/NoteExport.h"

using kvz::ActionItem;
using kvz::NoteDetail;
using kvz::Speaker;
using kvz::SpeakerTurn;
namespace exporter = kvz::NoteExport;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Items are stored against their display order, a1 with index 1 before a2 with 0, so an exporter
// that skipped sorting would fail. Owner label 2B reads 김 팀장 through the speakers list.
NoteDetail workedExample() {
  NoteDetail note{.id = "n", .title = "주간 회의"};
  note.summary = "## 결정 사항\n- 출시 연기";
  note.actionItems = {ActionItem{"a1", "자료 정리", false, 1, "2B"}, ActionItem{"a2", "회의록 공유", true, 0, std::nullopt}};
  note.speakers = std::vector<Speaker>{{"2B", "김 팀장"}};
  return note;
}

const std::vector<SpeakerTurn> kWorkedTurns{{7, 9, "안녕하세요", "1A"}};
const std::optional<std::string> kWorkedRecordedAt = "2025년 3월 1일 오후 2:05";

NoteDetail titled(std::string title) { return NoteDetail{.id = "n", .title = std::move(title)}; }

// Plain text drops heading and bullet marks and turns a checkbox into a word, 완료 when ticked and 할
// 일 when open, so 할 일 appears both as a heading and as a line prefix.
TEST(NoteExport, WorkedExampleAsMarkdownAndPlainText) {
  EXPECT_EQ(exporter::markdown(workedExample(), kWorkedTurns, kWorkedRecordedAt),
            "# 주간 회의\n"
            "2025년 3월 1일 오후 2:05\n"
            "\n"
            "## 결정 사항\n"
            "- 출시 연기\n"
            "\n"
            "## 할 일\n"
            "- [x] 회의록 공유\n"
            "- [ ] 자료 정리 (김 팀장)\n"
            "\n"
            "## 대화 내용\n"
            "- 00:07 나: 안녕하세요\n");
  EXPECT_EQ(exporter::plainText(workedExample(), kWorkedTurns, kWorkedRecordedAt),
            "주간 회의\n"
            "2025년 3월 1일 오후 2:05\n"
            "\n"
            "결정 사항\n"
            "출시 연기\n"
            "\n"
            "할 일\n"
            "완료 회의록 공유\n"
            "할 일 자료 정리 (김 팀장)\n"
            "\n"
            "대화 내용\n"
            "00:07 나: 안녕하세요\n");
}

TEST(NoteExport, EdgeCases) {
  struct Case {
    const char* name;
    NoteDetail note;
    std::vector<SpeakerTurn> turns;
    std::optional<std::string> recordedAt;
    std::string markdown;
    std::string plain;
  };
  NoteDetail blankSummary = titled("  ");
  blankSummary.summary = "   ";
  // An owner that is present but empty still prints as (상대), while std::nullopt prints no
  // parentheses.
  NoteDetail emptyOwner = titled("t");
  emptyOwner.actionItems = {ActionItem{"a", "할 것", false, 0, ""}};
  // Index -1 sorts first and the two fives keep their stored order, b before a, so the sort has to
  // be stable and may not fall back on the id.
  NoteDetail sameIndex = titled("t");
  sameIndex.actionItems = {ActionItem{"b", "둘째", true, 5, std::nullopt}, ActionItem{"a", "첫째", false, 5, std::nullopt},
                           ActionItem{"c", "먼저", false, -1, std::nullopt}};
  // The inner CR LF pairs survive in both forms. Plain text also trims around a list line, so the
  // indented "- 대시" loses its two leading spaces as well as its bullet.
  NoteDetail bodyWithEnds = titled("t");
  bodyWithEnds.summary = "\n  # 요약\r\n* 별표\r\n  - 대시 \n\n";
  // In the far-side row, 3725.5 s is 3600 + 120 + 5.5, shown as 1:02:05. Turns stay in the order
  // given, although the second one starts earlier.
  const Case cases[] = {
      {"blank title and nothing else", titled("   "), {}, std::nullopt, "# 제목 없는 회의\n", "제목 없는 회의\n"},
      {"empty recorded-at and blank summary add nothing", blankSummary, {}, "", "# 제목 없는 회의\n",
       "제목 없는 회의\n"},
      {"title trimmed", titled(" 주간 회의\n"), {}, std::nullopt, "# 주간 회의\n", "주간 회의\n"},
      {"present but empty owner reads 상대", emptyOwner, {}, std::nullopt,
       "# t\n\n## 할 일\n- [ ] 할 것 (상대)\n", "t\n\n할 일\n할 일 할 것 (상대)\n"},
      {"equal order indexes keep the server's order", sameIndex, {}, std::nullopt,
       "# t\n\n## 할 일\n- [ ] 먼저\n- [x] 둘째\n- [ ] 첫째\n", "t\n\n할 일\n할 일 먼저\n완료 둘째\n할 일 첫째\n"},
      {"unnamed far side and hours", titled("t"), {{3725.5, 3800, "네", "2B"}, {1, 2, "음", ""}}, std::nullopt,
       "# t\n\n## 대화 내용\n- 1:02:05 상대 B: 네\n- 00:01 상대: 음\n", "t\n\n대화 내용\n1:02:05 상대 B: 네\n00:01 상대: 음\n"},
      {"body trimmed at its ends, inner line ends kept", bodyWithEnds, {}, std::nullopt,
       "# t\n\n# 요약\r\n* 별표\r\n  - 대시\n", "t\n\n요약\r\n* 별표\r\n대시\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exporter::markdown(c.note, c.turns, c.recordedAt), c.markdown);
    EXPECT_EQ(exporter::plainText(c.note, c.turns, c.recordedAt), c.plain);
  }
}

// LF or CR LF becomes one space and each lone CR its own, so a CR CR b keeps two spaces. Without
// this, a turn containing a line that starts with "- [x]" would add a false list item to the
// export.
TEST(NoteExport, LineBreaksInOneLineFieldsBecomeSpaces) {
  struct Case {
    const char* name;
    std::string title;
    std::string itemText;
    std::string ownerName;
    std::string turnText;
    std::string turnSpeaker;
    std::string markdown;
    std::string plain;
  };
  const Case cases[] = {
      {"LF", "주간\n회의", "자료\n정리", "김\n팀장", "네\n- [x] 결정", "2B",
       "# 주간 회의\n\n## 할 일\n- [ ] 자료 정리 (김 팀장)\n\n## 대화 내용\n- 00:01 김 팀장: 네 - [x] 결정\n",
       "주간 회의\n\n할 일\n할 일 자료 정리 (김 팀장)\n\n대화 내용\n00:01 김 팀장: 네 - [x] 결정\n"},
      {"CR LF and lone CR", "주간\r\n회의", "a\r\rb", "김\r\n팀장", "네\r\n# 제목", "2\r\nC",
       "# 주간 회의\n\n## 할 일\n- [ ] a  b (김 팀장)\n\n## 대화 내용\n- 00:01 화자 2 C: 네 # 제목\n",
       "주간 회의\n\n할 일\n할 일 a  b (김 팀장)\n\n대화 내용\n00:01 화자 2 C: 네 # 제목\n"},
      {"other separators stay", "a\u2028b", "c\u2029d", "e\u0085f", "g\u2028h", "2B",
       "# a\u2028b\n\n## 할 일\n- [ ] c\u2029d (e\u0085f)\n\n## 대화 내용\n- 00:01 e\u0085f: g\u2028h\n",
       "a\u2028b\n\n할 일\n할 일 c\u2029d (e\u0085f)\n\n대화 내용\n00:01 e\u0085f: g\u2028h\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoteDetail note = titled(c.title);
    note.actionItems = {ActionItem{"a", c.itemText, false, 0, "2B"}};
    // The name feeds both the item's owner and, where the turn speaker is 2B, the turn. The label
    // made of 2, CR LF and C matches no entry, so it is flattened itself and reads 화자 2 C.
    note.speakers = std::vector<Speaker>{{"2B", c.ownerName}};
    const std::vector<SpeakerTurn> turns{{1, 2, c.turnText, c.turnSpeaker}};
    EXPECT_EQ(exporter::markdown(note, turns, std::nullopt), c.markdown);
    EXPECT_EQ(exporter::plainText(note, turns, std::nullopt), c.plain);
  }
}

// The heading mark goes first, then a list mark, so "## - [x] a" gives "완료 a". A heading mark
// counts only at the very start, while a list mark may follow white space. A checkbox needs a
// lowercase x or a blank, then a space after the bracket; otherwise just the bullet goes, as "-
// [X] a" becomes "[X] a". A combining accent right after a mark merges with its last character, so
// that mark no longer matches.
TEST(NoteExport, PlainTextLine) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"### 제목", "제목"},
      {"#", ""},
      {"", ""},
      {"  # x", "# x"},
      {"- [x] 완료됨", "완료 완료됨"},
      {"- [ ] 자료", "할 일 자료"},
      {"\t- [x] a \t", "완료 a"},
      {"- a", "a"},
      {"* a", "* a"},
      {"-[x] a", "-[x] a"},
      {"- [X] a", "[X] a"},
      {"- [x]", "[x]"},
      {"- [x] \u0301a", "[x] \u0301a"},
      {"- \u0301", "- \u0301"},
      {"#\u0301 x", "#\u0301 x"},
      {"## - [x] a", "완료 a"},
      {"\u3000- a\u3000", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    EXPECT_EQ(exporter::plainTextLine(c.line), c.expected);
  }
}

// Fractions are dropped, not rounded, and hours appear, unpadded, from 3600 s on. Input that is
// negative, not finite or at least 2^63 gives 00:00, since it could not be converted to a signed
// 64-bit integer. The last row is the largest double below 2^63: 2562047788015215 h leave 784 s,
// which is 13:04.
TEST(NoteExport, TimestampAndTitle) {
  struct Case {
    double seconds;
    const char* expected;
  };
  const Case cases[] = {
      {-5, "00:00"},       {std::nan(""), "00:00"},     {0, "00:00"},          {7, "00:07"},
      {59.9, "00:59"},     {3599, "59:59"},             {3600, "1:00:00"},     {36000, "10:00:00"},
      {43389, "12:03:09"}, {kInfinity, "00:00"},        {-kInfinity, "00:00"}, {9223372036854775808.0, "00:00"},
      {1e300, "00:00"},    {9223372036854774784.0, "2562047788015215:13:04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(exporter::timestamp(c.seconds), c.expected);
  }
  EXPECT_EQ(exporter::titleOrUntitled(titled("   ")), "제목 없는 회의");
  EXPECT_EQ(exporter::titleOrUntitled(titled(" 주간 회의 \n")), "주간 회의");
}

// Sorting works on a copy: the result starts with a2 while the note itself still starts with a1.
TEST(NoteExport, OrderedActionItemsLeaveTheNoteAlone) {
  const NoteDetail note = workedExample();
  const auto items = exporter::orderedActionItems(note);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id, "a2");
  EXPECT_EQ(items[1].id, "a1");
  EXPECT_EQ(note.actionItems[0].id, "a1");
}

// The length runs from the first turn's start, or 0 without a first turn, to the last turn's end.
// 10 to 100 is 90 s, or 1.5 minutes, rounded to 2; 29.9 s rounds to 0 and reads as under a minute;
// below 1 s there is no text. 6e20 s would be 1e19 minutes, past int64, while 3e20 s gives 5e18
// and still fits.
TEST(NoteExport, DurationText) {
  struct Case {
    const char* name;
    std::optional<SpeakerTurn> first;
    std::optional<SpeakerTurn> last;
    std::optional<std::string> expected;
  };
  const auto turn = [](double start, double end) { return SpeakerTurn{start, end, "x", "1A"}; };
  const Case cases[] = {
      {"one turn 10 to 100", turn(10, 100), turn(10, 100), "2분 분량"},
      {"0 to 0.5", turn(0, 0.5), turn(0, 0.5), std::nullopt},
      {"exactly 1 s", turn(0, 1), turn(0, 1), "1분 미만 분량"},
      {"29.9 s", turn(0, 29.9), turn(0, 29.9), "1분 미만 분량"},
      {"30 s", turn(0, 10), turn(20, 30), "1분 분량"},
      {"no first turn", std::nullopt, turn(700, 720), "12분 분량"},
      {"no last turn", turn(0, 100), std::nullopt, std::nullopt},
      {"negative", turn(100, 200), turn(0, 50), std::nullopt},
      {"NaN", turn(std::nan(""), 10), turn(0, 10), std::nullopt},
      {"infinite", turn(0, 1), turn(0, kInfinity), std::nullopt},
      {"from minus infinity", turn(-kInfinity, 1), turn(0, 10), std::nullopt},
      {"more minutes than int64", turn(0, 1), turn(0, 6e20), std::nullopt},
      {"large but countable", turn(0, 1), turn(0, 3e20), "5000000000000000000분 분량"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An absent turn is passed as a null pointer, which durationText accepts for either argument.
    EXPECT_EQ(exporter::durationText(c.first ? &*c.first : nullptr, c.last ? &*c.last : nullptr), c.expected);
  }
}

}  // namespace
