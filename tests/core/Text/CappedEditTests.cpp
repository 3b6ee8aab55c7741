/*
 * Checks an edit to a text field with a length limit, here 80 user-perceived characters. The
 * function under test takes the text before and after the edit and returns the text to keep, the
 * caret as a byte offset and whether something was cut. The three tests cover a paste into an
 * empty field, edits that must pass unchanged, and insertions that are cut while the text around
 * them stays.
 */
#include <string>

#include <gtest/gtest.h>

#include "KVZCore/Text/CappedEdit.h"
#include "KVZCore/Text/Text.h"
#include "KVZCore/Text/Utf8.h"

using kvz::text::CappedEdit;
namespace text = kvz::text;

namespace {

std::string times(std::size_t count, const std::string& piece) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

const std::string kSmile = "\U0001F642";  // one character of two UTF-16 units
// Man, woman, girl and boy joined by zero-width joiners: seven code points, one character.
const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
const std::string kAcuteTwice = "e\u0301\u0301";  // a letter and two combining marks

TEST(CappedEdit, APasteIntoAnEmptyFieldKeepsWholeCharactersUpToTheLimit) {
  struct Case {
    const char* what;
    std::string pasted;
    std::string kept;
  };
  // The first row has 79 letters, an emoji and a letter, 81 characters in all, so just the last
  // letter goes. Joined emoji and combining marks count with their base as one character and must
  // be kept or dropped whole.
  const Case cases[] = {
      {"79 letters, an emoji, a letter", times(79, "a") + kSmile + "b", times(79, "a") + kSmile},
      {"78 letters, a joined family, two letters", times(78, "a") + kFamily + "xy", times(78, "a") + kFamily + "x"},
      {"81 Hangul syllables", times(81, "가"), times(80, "가")},
      {"82 decomposed Hangul syllables", times(82, "\u1100\u1161"), times(80, "\u1100\u1161")},
      {"combining marks on the 80th letter", times(79, "a") + kAcuteTwice + "b", times(79, "a") + kAcuteTwice},
      {"an emoji as the 81st character", times(80, "a") + kSmile, times(80, "a")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CappedEdit edit = CappedEdit::apply("", c.pasted, 80);
    EXPECT_TRUE(edit.cut);
    EXPECT_EQ(edit.text, c.kept);
    // The inserted text runs to the end of the field, so the caret belongs after the last kept
    // byte.
    EXPECT_EQ(edit.caret, edit.text.size());
    EXPECT_TRUE(text::isValidUtf8(edit.text));
    EXPECT_EQ(text::graphemeCount(edit.text), 80u);
  }
}

TEST(CappedEdit, EditsThatFitOrDoNotGrowAreKeptAsTheyAre) {
  struct Case {
    const char* what;
    std::string before;
    std::string edited;
  };
  // Being over the limit is not enough to cut; the text must also have grown. In the last row 105
  // characters become 102, which is above 80 but still accepted.
  const Case cases[] = {
      {"80 characters exactly", "", times(79, "a") + kFamily},
      {"a combining mark added to the 80th letter", times(80, "a"), times(80, "a") + "\u0301"},
      {"deleting from a name longer than the limit", times(100, "a"), times(99, "a")},
      {"replacing a selection of a long name with fewer characters", times(100, "a") + "bcdef",
       times(100, "a") + "가나"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CappedEdit edit = CappedEdit::apply(c.before, c.edited, 80);
    EXPECT_FALSE(edit.cut);
    EXPECT_EQ(edit.text, c.edited);
  }
}

TEST(CappedEdit, AnInsertionKeepsTheTextAroundItAndWhatFitsOfItself) {
  struct Case {
    const char* what;
    std::string before;
    std::string edited;
    std::string kept;
    std::size_t caret;  // bytes
  };
  const std::string left = times(40, "a");
  const std::string right = times(39, "b");
  // Room is the limit minus what surrounds the insertion. With 75 letters kept, 5 of the 7
  // syllables fit, and at 3 bytes each the caret lands at 75 + 15 = 90. A name already at 100 has
  // no room, so the insertion is dropped but the old text is not shortened to 80.
  const Case cases[] = {
      {"typed into the middle of a full field", left + right + "c", left + kSmile + right + "c", left + right + "c", 40},
      {"pasted into the middle, one character of room", left + right, left + kFamily + kSmile + right,
       left + kFamily + right, 40 + kFamily.size()},
      {"a selection replaced by a longer text", times(75, "a") + "bcdef", times(75, "a") + "가나다라마바사",
       times(75, "a") + "가나다라마", 75 + 5 * 3},
      {"added to a name already over the limit", times(100, "a"), times(50, "a") + "zz" + times(50, "a"),
       times(100, "a"), 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CappedEdit edit = CappedEdit::apply(c.before, c.edited, 80);
    EXPECT_TRUE(edit.cut);
    EXPECT_EQ(edit.text, c.kept);
    EXPECT_EQ(edit.caret, c.caret);
  }
}

}  // namespace
