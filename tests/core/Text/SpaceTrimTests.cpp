#include <string>

#include <gtest/gtest.h>

#include "KVZCore/Text/SpaceTrim.h"

using kvz::text::trimmedSpacesAndTabs;

namespace {

TEST(SpaceTrim, TrimsTabsAndSpaceSeparatorsButNeverLineBreaks) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {" \t ", ""},
      {"\u3000항목\u3000", "항목"},
      {"\u00A0\u2003a b\u202F\u205F", "a b"},
      {" a\n", "a\n"},
      {"\n a", "\n a"},
      {"\r\n", "\r\n"},
      {" \u2028 ", "\u2028"},
      {"\u2029", "\u2029"},
      {" \u0085", "\u0085"},
      {"\v\f", "\v\f"},
      {"\u200Ba\uFEFF", "\u200Ba\uFEFF"},
      // A mark on a space is left where it is; only the space before it goes.
      {" \u0301a", "\u0301a"},
      // Invalid UTF-8 is no space and stays; a lone continuation byte must not swallow its neighbour.
      {" \xFF ", "\xFF"},
      {"\xE3\x80 ", "\xE3\x80"},
      {" \x80", "\x80"},
      {"a\xE3\x80\x80", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(trimmedSpacesAndTabs(c.text), c.expected);
  }
}

}  // namespace
