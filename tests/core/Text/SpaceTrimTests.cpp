#include <gtest/gtest.h>

#include "KVZCore/Text/SpaceTrim.h"
#include "KVZCore/Text/WholeNumberText.h"

namespace {

TEST(SpaceTrim, TrimsTabsAndSpaceSeparatorsButNeverLineBreaks) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t ", ""},
      {" Ann Lee\t", "Ann Lee"},
      {"\u3000\u00A0\u2009Kim\u202F", "Kim"},        // ideographic, no-break, thin, narrow no-break
      {"\nAnn\n", "\nAnn\n"},                         // line breaks stay, and stop the trim
      {" \r Ann \u2028", "\r Ann \u2028"},            // so do CR and the line separator (Zl)
      {"Ann \t Lee", "Ann \t Lee"},                   // nothing inside changes
      {"\u200BAnn\u200B", "\u200BAnn\u200B"},         // zero-width space is not a space separator
      {" \xFF \xE2\x80 ", "\xFF \xE2\x80"},           // ill-formed bytes are kept
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(kvz::text::trimmedSpacesAndTabs(c.in), c.out);
  }
}

TEST(WholeNumberText, TruncatesTowardZeroAtAnyMagnitude) {
  struct Case {
    double in;
    std::string out;
  };
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {-0.7, "0"},
      {1700000000123.9, "1700000000123"},
      {-2.5, "-2"},
      {1e20, "100000000000000000000"},  // beyond the 64-bit integer range
      {-1e19, "-10000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(kvz::text::wholeNumberText(c.in), c.out);
  }
  EXPECT_EQ(kvz::text::wholeNumberText(std::numeric_limits<double>::max()).size(), 309u);
}

}  // namespace
