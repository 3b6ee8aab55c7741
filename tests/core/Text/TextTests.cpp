#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Text/Text.h"

namespace text = kvz::text;

namespace {

// Composed and decomposed spellings of the same texts.
const std::string kHangulComposed = "\uD55C\uAD6D";                            // 한국
const std::string kHangulDecomposed = "\u1112\u1161\u11AB\u1100\u116E\u11A8";  // ㅎㅏㄴㄱㅜㄱ
const std::string kCafeComposed = "caf\u00E9";
const std::string kCafeDecomposed = "cafe\u0301";

TEST(Text, TrimsWhiteSpaceAndLineBreaksButNotZeroWidthCharacters) {
  struct Case {
    std::string in;
    std::string trimmed;
    bool blank;
  };
  const Case cases[] = {
      {"", "", true},
      {" \t\n\r\v\f", "", true},
      {"  a b \n", "a b", false},
      {"\u3000x\u2028", "x", false},            // ideographic space, line separator
      {"\u00A0x\u0085\u2029", "x", false},      // no-break space, next line, paragraph separator
      {"\u202F\u2009\u1680x", "x", false},      // narrow no-break, thin and ogham spaces
      {"\u200Bx\uFEFF", "\u200Bx\uFEFF", false},  // zero-width space and BOM stay
      {"\u200B", "\u200B", false},
      {" \uD55C \uAD6D ", "\uD55C \uAD6D", false},
      {" \xFFx\xE2\x80 \x80", "\xFFx\xE2\x80 \x80", false},  // ill-formed bytes are kept, never white space
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::trimmed(c.in), c.trimmed);
    EXPECT_EQ(text::isBlank(c.in), c.blank);
  }
}

TEST(Text, RemovesWhiteSpaceWhereverItStands) {
  EXPECT_EQ(text::removingWhiteSpace(" Kim Min\u00A0Ji\n"), "KimMinJi");
  EXPECT_EQ(text::removingWhiteSpace("\uAE40 \uBBFC\u3000\uC9C0"), "\uAE40\uBBFC\uC9C0");
  EXPECT_EQ(text::removingWhiteSpace("a\u200Bb"), "a\u200Bb");
}

TEST(Text, LowerCasesByTheDefaultMappingInEveryLocale) {
  struct Case {
    const char* in;
    const char* lower;
  };
  const Case cases[] = {
      {"KIM Min-Ji", "kim min-ji"},
      {"\u00C0B\u00C7", "\u00E0b\u00E7"},           // ÀBÇ
      {"I", "i"},                                   // never the Turkish dotless i
      {"\u0130", "i\u0307"},                        // İ keeps its dot as a combining mark
      {"\u039F\u03A3\u039F\u03A3", "\u03BF\u03C3\u03BF\u03C2"},  // final sigma
      {"\uAE40\uBBFC\uC9C0", "\uAE40\uBBFC\uC9C0"},  // Hangul has no case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::lowercased(c.in), c.lower);
  }
}

TEST(Text, ComposedAndDecomposedFormsAreEqualAndOrderAlike) {
  EXPECT_TRUE(text::canonicallyEqual(kHangulComposed, kHangulDecomposed));
  EXPECT_TRUE(text::canonicallyEqual(kCafeComposed, kCafeDecomposed));
  EXPECT_TRUE(text::canonicallyEqual("\u212B", "\u00C5"));  // Angstrom sign and Å
  EXPECT_FALSE(text::canonicallyEqual("cafe", kCafeComposed));
  EXPECT_FALSE(text::canonicallyEqual("\uFB01", "fi"));  // compatibility forms stay apart
  EXPECT_EQ(text::canonicalCompare(kHangulComposed, kHangulDecomposed), 0);
  EXPECT_EQ(text::nfc(kCafeDecomposed), kCafeComposed);
}

TEST(Text, OrdersByCodePointsOfTheComposedForm) {
  // Decomposed "é" starts with "e" yet sorts after "f", because its composed form is U+00E9.
  std::vector<std::string> texts = {"\uAC00", "f", kCafeDecomposed.substr(3), "2B", "1A", "a", "ab",
                                    " 2A", "Z", "2A"};
  std::stable_sort(texts.begin(), texts.end(), text::CanonicalLess{});
  const std::vector<std::string> expected = {" 2A", "1A", "2A", "2B", "Z", "a", "ab", "f", "e\u0301", "\uAC00"};
  EXPECT_EQ(texts, expected);
}

TEST(Text, CountsUserPerceivedCharacters) {
  struct Case {
    std::string in;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {kHangulComposed, 2},
      {kHangulDecomposed, 2},
      {kCafeDecomposed, 4},
      {"\r\n", 1},
      {"\U0001F44D\U0001F3FD", 1},                          // thumbs up with a skin tone
      {"\U0001F469\u200D\U0001F469\u200D\U0001F467", 1},    // a family joined by ZWJ
      {"\U0001F1F0\U0001F1F7", 1},                          // a flag
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::graphemeCount(c.in), c.count);
  }
}

TEST(Text, SplitsAndCutsUserPerceivedCharacters) {
  struct Case {
    std::string in;
    std::vector<std::string> characters;
    std::string firstTwo;
  };
  const Case cases[] = {
      {"", {}, ""},
      {"abc", {"a", "b", "c"}, "ab"},
      {"a\r\nb", {"a", "\r\n", "b"}, "a\r\n"},
      {kHangulDecomposed, {kHangulDecomposed.substr(0, 9), kHangulDecomposed.substr(9)}, kHangulDecomposed},
      {"e\u0301x", {"e\u0301", "x"}, "e\u0301x"},
      {"\U0001F1F0\U0001F1F7!", {"\U0001F1F0\U0001F1F7", "!"}, "\U0001F1F0\U0001F1F7!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::graphemes(c.in), c.characters);
    EXPECT_EQ(text::prefix(c.in, 2), c.firstTwo);
  }
  EXPECT_EQ(text::prefix("abc", 0), "");
  EXPECT_EQ(text::prefix("abc", 99), "abc");
}

TEST(Text, UpperCasesTheSameInEveryLocale) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"abc-xyz_09", "ABC-XYZ_09"},
      {"stra\u00DFe", "STRASSE"},         // full mapping: one character becomes two
      {"i\u0131", "II"},                  // no Turkish dotted capital
      {"a\u0308", "A\u0308"},            // marks stay decomposed
      {"\uFF41", "\uFF21"},              // full-width stays full-width
      {"\uD55C\uAE00", "\uD55C\uAE00"},  // no case in Korean
  };
  for (const auto& c : cases) EXPECT_EQ(text::uppercased(c.in), c.out) << c.in;
}

}  // namespace
