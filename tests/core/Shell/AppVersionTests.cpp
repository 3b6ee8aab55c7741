/*
 * Checks the version text shown to the user and the comparison of dotted version numbers. The text
 * functions fill in for missing parts, while VersionNumber either parses a string in full or
 * refuses it, and isNewer builds on that by answering false when either side cannot be read.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "KVZCore/Shell/AppVersionString.h"
#include "KVZCore/Shell/VersionNumber.h"

using kvz::VersionNumber;

namespace {

TEST(AppVersionString, PutsAQuestionMarkForAMissingPart) {
  EXPECT_EQ(kvz::appVersionString("1.4.2", "318"), "버전 1.4.2 (318)");
  EXPECT_EQ(kvz::appVersionString(std::nullopt, std::nullopt), "버전 ? (?)");
  EXPECT_EQ(kvz::appVersionString("1.4.2", std::nullopt), "버전 1.4.2 (?)");
  EXPECT_EQ(kvz::appVersionString(std::nullopt, "318"), "버전 ? (318)");
  EXPECT_EQ(kvz::appVersionNumber("1.4.2", "318"), "1.4.2 (318)");
  EXPECT_EQ(kvz::appVersionNumber(std::nullopt, std::nullopt), "? (?)");
}

TEST(VersionNumber, ComparesDottedNumbersNumerically) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
    bool older;
  };
  // Missing parts count as zero and leading zeros carry no weight, so 1.0 equals 1.0.0 and 01.002
  // equals 1.2. The long rows exceed 64-bit integers, so a part cannot be converted to one before
  // comparing.
  const Case cases[] = {
      {"1.0.10", "1.0.9", true, false},
      {"1.0", "1.0.0", false, false},
      {"1.0.0.0.0", "1", false, false},
      {"1.0.1", "1.0", true, false},
      {"2", "1.99.99", true, false},
      {"0.9", "0.10", false, true},
      {"01.002", "1.2", false, false},
      {"0", "0.0.0", false, false},
      {"1.123456789012345678901234567890", "1.123456789012345678901234567889", true, false},
      {"99999999999999999999999", "100000000000000000000000", false, true},
      {"100000000000000000000000.0", "99999999999999999999999.9", true, false},
      {"000000000000000000000000001", "1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " vs " + c.current);
    EXPECT_EQ(VersionNumber::isNewer(c.candidate, c.current), c.newer);
    // Swapping the sides tells equal from older, since both give false the first way round.
    EXPECT_EQ(VersionNumber::isNewer(c.current, c.candidate), c.older);
    const auto a = VersionNumber::parse(c.candidate);
    const auto b = VersionNumber::parse(c.current);
    ASSERT_TRUE(a && b);
    // Equality has to agree with the ordering, even for strings of different length.
    EXPECT_EQ(*a == *b, !c.newer && !c.older);
  }
}

TEST(VersionNumber, RefusesAnythingButDottedDigits) {
  // The list includes digits from another script, so a digit test that accepts more than 0 to 9
  // would fail here.
  for (const char* text : {"", " ", "1.0 ", " 1.0", "+1", "-1", "v1", "1.0-rc1", "1..2", "1.", ".1", "1,0", "1.0a",
                           "١.٢", "1.0\n", "0x10"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(VersionNumber::parse(text), std::nullopt);
    EXPECT_FALSE(VersionNumber::isNewer(text, "0.0.1"));
    // Nothing counts as newer than a version we cannot read.
    EXPECT_FALSE(VersionNumber::isNewer("99.0", text));
  }
}

}  // namespace
