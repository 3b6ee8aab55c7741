/*
 * Checks how a speaker label becomes a shown name, which label counts as the user's own, and which
 * labels are offered for renaming. The label "1A" links the tests: it has a fixed name, is the one
 * isMe accepts, and is left out of the rename candidates. Names given in the speaker list come
 * next, and the shape of the label decides when there is none.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Notes/SpeakerDisplay.h"

using kvz::ActionItem;
using kvz::NoteDetail;
using kvz::Speaker;
using kvz::SpeakerSample;
using kvz::SpeakerTurn;
namespace display = kvz::SpeakerDisplay;

namespace {

using Speakers = std::optional<std::vector<Speaker>>;

TEST(SpeakerDisplay, NamesALabel) {
  struct Case {
    std::string label;
    Speakers speakers;
    std::string expected;
  };
  // The entry for "1A" is there to be ignored, since the user's own label keeps its fixed name.
  const Speakers named = std::vector<Speaker>{{"2B", "  김 팀장 \n"}, {"1A", "나 말고"}};
  // The asked label is trimmed but the list's labels are not: " 2B " finds "2B", while an entry
  // "2B " is not found for "2B". Without a usable name, "2" followed by letters alone gives the
  // far side's form, so "2AB" becomes "상대 AB", but the digit in "2B1" makes it "화자 2B1".
  const Case cases[] = {
      {" 1A\n", std::nullopt, "나"},
      {"1A", named, "나"},
      {"1a", std::nullopt, "화자 1a"},
      {"2B", named, "김 팀장"},
      {" 2B ", named, "김 팀장"},
      {"2B", std::vector<Speaker>{{"2B", " \u3000"}}, "상대 B"},
      {"2B", std::vector<Speaker>{{"2B ", "이름"}}, "상대 B"},
      {"2B", std::nullopt, "상대 B"},
      {"2AB", std::nullopt, "상대 AB"},
      {"2가", std::nullopt, "상대 가"},
      {"2e\u0301", std::nullopt, "상대 e\u0301"},
      {"2B1", std::nullopt, "화자 2B1"},
      {"2B-", std::nullopt, "화자 2B-"},
      {"2 B", std::nullopt, "화자 2 B"},
      {"3A", std::nullopt, "화자 3A"},
      {"2", std::nullopt, "화자 2"},
      {"21", std::nullopt, "화자 21"},
      // A "2" carrying a combining mark is another character, not the far side's "2".
      {"2\u0301", std::nullopt, "화자 2\u0301"},
      {"2\u0301B", std::nullopt, "화자 2\u0301B"},
      {"2\u0301", std::vector<Speaker>{{"2\u0301", "표시"}}, "표시"},
      {"", std::nullopt, "상대"},
      {" \n", std::nullopt, "상대"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.label));
    EXPECT_EQ(display::name(c.label, c.speakers), c.expected);
  }
}

TEST(SpeakerDisplay, TheFirstSpeakerOfALabelDecidesEvenWhenBlank) {
  EXPECT_EQ(display::name("2A", std::vector<Speaker>{{"2A", " "}, {"2A", "박 대리"}}), "상대 A");
  EXPECT_EQ(display::name("2A", std::vector<Speaker>{{"2A", "김"}, {"2A", "박 대리"}}), "김");
  EXPECT_EQ(display::name("3A", std::vector<Speaker>{{"3A", ""}, {"3A", "박"}}), "화자 3A");
}

TEST(SpeakerDisplay, IsMeOnlyForTheTrimmedOwnLabel) {
  EXPECT_TRUE(display::isMe("1A"));
  EXPECT_TRUE(display::isMe(" 1A\r\n"));
  EXPECT_FALSE(display::isMe("1a"));
  EXPECT_FALSE(display::isMe("1AB"));
  EXPECT_FALSE(display::isMe(""));
}

TEST(SpeakerDisplay, RenameCandidatesDropOnlyTheUsersOwnLabel) {
  NoteDetail note{.id = "n", .title = "t"};
  note.speakerSamples = std::vector<SpeakerSample>{{"2B", "s", std::nullopt}, {" 1A", "s", std::nullopt}};
  note.speakers = std::vector<Speaker>{{"1a", "소문자"}, {"2A", "김"}};
  note.actionItems.push_back(ActionItem{"a", "x", false, 0, "3A"});
  const std::vector<SpeakerTurn> turns{{0, 1, "안녕", "1A"}, {1, 2, "네", "2C"}};
  // The sample " 1A" and the turn "1A" both drop out, while "1a" stays because case counts. The
  // sample "2B" leads, and labels from speakers, turns and action items follow in sorted order.
  EXPECT_EQ(display::renameCandidates(note, turns), (std::vector<std::string>{"2B", "1a", "2A", "2C", "3A"}));
}

}  // namespace
