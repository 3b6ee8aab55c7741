/*
 * Checks two questions about characters: whether one is a letter, and whether a text starts with a
 * given prefix made of whole characters.
 */
#include <string>

#include <gtest/gtest.h>

#include "KVZCore/Text/CharacterClass.h"
#include "KVZCore/Text/CharacterPrefix.h"

namespace text = kvz::text;

namespace {

TEST(CharacterClass, IsLetterByTheFirstCodePointsAlphabeticProperty) {
  struct Case {
    std::string character;
    bool letter;
  };
  // Only the first code point is judged, so a base letter with a mark passes while the mark alone
  // fails. Empty and ill-formed input is not a letter.
  const Case cases[] = {
      {"A", true},         {"z", true},        {"가", true},         {"\u1100\u1161", true},  // decomposed 가
      {"é", true},         {"e\u0301", true},  {"Ж", true},          {"中", true},
      {"1", false},        {"٣", false},       {"-", false},         {" ", false},
      {"\u0301", false},   {"", false},        {"\xFF", false},      {"😀", false},
      {"Ⅻ", true},  // Roman numerals are letter numbers and alphabetic
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.character));
    EXPECT_EQ(text::isLetter(c.character), c.letter);
  }
}

TEST(CharacterPrefix, MatchesOnlyWholeCharacters) {
  struct Case {
    std::string text;
    std::string prefix;
    bool starts;
  };
  const Case cases[] = {
      {"- a", "- ", true},
      {"- ", "- ", true},
      {"-", "- ", false},
      {"- \u0301a", "- ", false},
      {"#\u0301", "#", false},
      {"#\uFE0F\u20E3", "#", false},      // keycap
      {"#\u200D", "#", false},            // zero-width joiner
      {"2\u0903", "2", false},            // spacing mark
      {"2가", "2", true},
      {"2\r\n", "2", true},
      {"##", "#", true},
      {"- [x] a", "- [x] ", true},
      {"- [x]\u0301", "- [x]", false},
      {"x- ", "- ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " / " + c.prefix);
    EXPECT_EQ(text::startsWithCharacters(c.text, c.prefix), c.starts);
    // A text that does not match comes back whole. Otherwise the prefix's bytes are removed, so "-
    // [x] a" loses 6 and leaves "a".
    EXPECT_EQ(text::droppingCharacterPrefix(c.text, c.prefix), c.starts ? c.text.substr(c.prefix.size()) : c.text);
  }
}

}  // namespace
