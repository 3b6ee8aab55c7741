/*
 * Runs tables of typed text through PairingCodeInput and compares the result with the expected
 * text, problem or caret. Two ways of treating input show up: normalize keeps characters it
 * doesn't know, so that validate can name the wrong one, while canonical, display and edit drop
 * them and stop at eight letters. Lengths and caret positions count user-perceived characters, not
 * bytes or code points, which is why many rows use combining marks and decomposed Korean.
 */
#include <gtest/gtest.h>

#include "KVZCore/Account/PairingCodeInput.h"

using kvz::PairingCodeInput;
using Problem = PairingCodeInput::Problem;
using Entry = PairingCodeInput::Entry;

namespace {

// Decomposed Korean syllable HAN (three jamo), one user-perceived character.
const std::string kHanDecomposed = "\u1112\u1161\u11AB";

TEST(PairingCodeInput, Normalize) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Only white space, "-" and "_" are removed; everything else stays, upper-cased where it has an
  // upper case. Leaving surplus letters in place lets validate report the real length.
  const Case cases[] = {
      {" ab-cd_ef gh\n", "ABCDEFGH"},
      {"abcdefg\u00DF", "ABCDEFGSS"},            // full upper-casing: sharp s becomes two letters
      {"a\u0308bc", "A\u0308BC"},                // the mark stays on its letter
      {"\uFF41\uFF42", "\uFF21\uFF22"},          // full-width letters stay full-width
      {"AB\uFF0DCD", "AB\uFF0DCD"},              // a full-width dash is not "-"
      {"AB\u3000CD\tEF\r\nGH", "ABCDEFGH"},      // any white space goes, CR LF included
      {"AB\u200BCD", "AB\u200BCD"},              // zero-width space is no white space
      {"--__  ", ""},
      {"abcdefghjk", "ABCDEFGHJK"},              // never shortened
  };
  for (const Case& c : cases) EXPECT_EQ(PairingCodeInput::normalize(c.text), c.expected) << c.text;
}

TEST(PairingCodeInput, Validate) {
  struct Case {
    std::string text;
    std::optional<Problem> expected;
  };
  // The rows fix the order of the checks: empty first, then a bad character, then the length.
  // "ABCDEFGHJKOL" has twelve characters, yet the O is reported. Lengths count after normalizing,
  // so "ab-cd" is 4, and seven letters plus a sharp s are 9.
  const Case cases[] = {
      {" ab-cd_ef gh\n", std::nullopt},
      {"abcd efgh", std::nullopt},
      {"", Problem::empty()},
      {" -_ - \n", Problem::empty()},
      {"abc", Problem::tooShort(3)},
      {"ab-cd", Problem::tooShort(4)},
      {"ABCDEFGHJ", Problem::tooLong(9)},
      {"ABCDEFG\u00DF", Problem::tooLong(9)},
      {"ABCD1FGH", Problem::badCharacter("1")},
      {"ABCDEFGHJKOL", Problem::badCharacter("O")},       // bad character before wrong length
      {"abcdefgi", Problem::badCharacter("I")},           // reported upper-cased
      {"ABCD\uFF0DEFGH", Problem::badCharacter("\uFF0D")},
      {"\uFF21BCDEFGH", Problem::badCharacter("\uFF21")},
      {"ABCD\u00C9FGH", Problem::badCharacter("\u00C9")},
      {"ABCDE\u0301FGH", Problem::badCharacter("\u00C9")},  // decomposed equals composed
      {"AB" + kHanDecomposed, Problem::badCharacter("\uD55C")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PairingCodeInput::validate(c.text), c.expected) << c.text;
    // isValid must agree with validate in every row, so the two can't drift apart.
    EXPECT_EQ(PairingCodeInput::isValid(c.text), !c.expected.has_value()) << c.text;
  }
}

TEST(PairingCodeInput, ProblemMessagesAndEquality) {
  EXPECT_EQ(Problem::tooShort(3).message(), "코드는 8자리예요.");
  EXPECT_EQ(Problem::tooLong(9).message(), "코드는 8자리예요.");
  EXPECT_EQ(Problem::empty().message(), "코드를 입력해 주세요.");
  EXPECT_EQ(Problem::badCharacter("1").message(), "'1'는 코드에 없는 글자예요.");
  EXPECT_EQ(Problem::badCharacter("E\u0301").message(), "'E\u0301'는 코드에 없는 글자예요.");
  // The messages for too short and too long are the same text without the count, but the count and
  // the kind still take part in equality.
  EXPECT_NE(Problem::tooShort(3), Problem::tooShort(4));
  EXPECT_NE(Problem::tooShort(3), Problem::tooLong(3));
  EXPECT_NE(Problem::badCharacter("1"), Problem::badCharacter("0"));
}

TEST(PairingCodeInput, CanonicalAndDisplay) {
  struct Case {
    std::string text;
    std::string canonical;
    std::string display;
  };
  // Canonical keeps the first eight code letters, and display sets a dash after the fourth only
  // when a fifth follows: "abcd" stays "ABCD", "abcde" becomes "ABCD-E".
  const Case cases[] = {
      {"ABCD-EFGH", "ABCDEFGH", "ABCD-EFGH"},
      {"ABCD-EFGH-JKLM", "ABCDEFGH", "ABCD-EFGH"},
      {"IO01 io", "", ""},
      {"abcd", "ABCD", "ABCD"},
      {"abcde", "ABCDE", "ABCD-E"},
      {"ABCD\uFF0DEFGH", "ABCDEFGH", "ABCD-EFGH"},
      {"AB\u0301CDEFGH", "ACDEFGH", "ACDE-FGH"},  // the accented letter is no code letter
      {"\u00DF", "SS", "SS"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PairingCodeInput::canonical(c.text), c.canonical) << c.text;
    EXPECT_EQ(PairingCodeInput::display(c.text), c.display) << c.text;
  }
}

TEST(PairingCodeInput, StripDashesAndCompleteness) {
  struct Case {
    std::string text;
    std::string stripped;
    bool complete;
  };
  // Completeness means exactly eight characters once plain dashes are gone, and says nothing about
  // whether they are code letters: "abcd efg" counts its blank and passes, while the full-width
  // dash makes nine and fails.
  const Case cases[] = {
      {"ab-cd", "abcd", false},
      {"abcd efg", "abcd efg", true},  // blanks and case survive and count
      {"ABCD-EFGH", "ABCDEFGH", true},
      {"ABCD\uFF0DEFGH", "ABCD\uFF0DEFGH", false},
      {"ABCDEFG" + kHanDecomposed, "ABCDEFG" + kHanDecomposed, true},
      {"A-\u0301B", "A-\u0301B", false},  // a dash carrying a mark is another character
      {"--------", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PairingCodeInput::stripDashes(c.text), c.stripped) << c.text;
    EXPECT_EQ(PairingCodeInput::isComplete(c.text), c.complete) << c.text;
  }
}

TEST(PairingCodeInput, EntryClampsItsCaret) {
  EXPECT_EQ(Entry("AB", 5).caret, 2);
  EXPECT_EQ(Entry("AB", -1).caret, 0);
  // The decomposed syllable is three code points but one character, so with the A the end of the
  // text is at 2.
  EXPECT_EQ(Entry(kHanDecomposed + "A", 9).caret, 2);
  // Built from raw text alone, an Entry is formatted and its caret goes to the end: eight letters
  // and a dash give 9. With an explicit caret, as above, the position is only clamped.
  const Entry fromRaw(std::string_view(" abcd efgh "));
  EXPECT_EQ(fromRaw.text, "ABCD-EFGH");
  EXPECT_EQ(fromRaw.caret, 9);
  EXPECT_EQ(Entry(std::string_view("")), Entry("", 0));
}

TEST(PairingCodeInput, EditReformatsTextAndCaret) {
  struct Case {
    const char* what;
    std::string previous;
    std::string typed;
    int caret;
    Entry expected;
  };
  // The caret in typed is where it stands after the keystroke. When just the dash was deleted,
  // formatting alone would put it straight back, so the letter before it goes too: "ABCDEFGH" at 4
  // loses the D and becomes "ABCE-FGH" at 3. A dash added before the caret moves it on by one, as
  // in "ABCDE" at 5, which gives "ABCD-E" at 6.
  const Case cases[] = {
      {"first letter", "", "a", 1, Entry("A", 1)},
      {"fifth letter adds the dash", "ABCD", "ABCDE", 5, Entry("ABCD-E", 6)},
      {"deleting the dash takes the letter before it", "ABCD-EFGH", "ABCDEFGH", 4, Entry("ABCE-FGH", 3)},
      {"dash deleted at five letters", "ABCD-E", "ABCDE", 4, Entry("ABCE", 3)},
      {"ninth letter is dropped", "ABCD-EFGH", "ABCD-EFGHJ", 10, Entry("ABCD-EFGH", 9)},
      {"letter outside the alphabet is dropped", "AB", "ABI", 3, Entry("AB", 2)},
      {"paste with blank and lower case", "", "abcd efgh", 9, Entry("ABCD-EFGH", 9)},
      {"deleting a letter keeps the caret on it", "ABCD-EFGH", "ABCD-EGH", 6, Entry("ABCD-EGH", 6)},
      {"typing in the middle", "ABCD-EFG", "ABXCD-EFG", 3, Entry("ABXC-DEFG", 3)},
      {"sharp s becomes two letters", "ABCD-EFG", "ABCD-EFG\u00DF", 9, Entry("ABCD-EFGS", 9)},
      {"full-width dash is dropped", "ABCD", "ABCD\uFF0D", 5, Entry("ABCD", 4)},
      {"combining mark makes a non-code character", "", "a\u0301b", 1, Entry("B", 0)},
      {"caret past the end clamps", "", "ab", 99, Entry("AB", 2)},
      {"negative caret clamps", "", "ab", -3, Entry("AB", 0)},
      {"deleting everything", "A", "", 0, Entry("", 0)},
  };
  for (const Case& c : cases) {
    const Entry got = PairingCodeInput::edit(c.previous, c.typed, c.caret);
    // Text and caret are compared separately, so a failure shows which of the two went wrong.
    EXPECT_EQ(got.text, c.expected.text) << c.what;
    EXPECT_EQ(got.caret, c.expected.caret) << c.what;
  }
}

}  // namespace
