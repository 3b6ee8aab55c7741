/*
 * Pins down how command-line text becomes numbers and flag values. A number must take up the whole
 * text; a flag is matched with its case, and its value is the argument that follows it.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Platform/CLIArguments.h"

using welm::cli::Arguments;

namespace {

TEST(CLIArguments, ParseDoubleReadsTheWholeTextInThePosixLocale) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"5", 5.0},       {"1e3", 1000.0}, {"0x10", 16.0}, {"-2.5", -2.5}, {"", std::nullopt},
      {" 5", std::nullopt}, {"5 ", std::nullopt}, {"5a", std::nullopt}, {"\t1", std::nullopt},
      {"abc", std::nullopt}, {"1,5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(welm::cli::parseDouble(c.text), c.expected);
  }
  EXPECT_TRUE(std::isinf(*welm::cli::parseDouble("INF")));
  EXPECT_TRUE(std::isnan(*welm::cli::parseDouble("nan")));
  // The literal is split so that the escape ends at \0 instead of reading \02; the explicit length
  // 3 keeps the null and the digit after it in the view.
  EXPECT_EQ(welm::cli::parseDouble(std::string_view("1\0" "2", 3)), std::nullopt);
}

TEST(CLIArguments, FlagValuesComeFromTheFirstOccurrence) {
  const Arguments args{"welm", "--json-out", "--x", "--seconds", "3", "--seconds", "4", "--last"};
  EXPECT_EQ(welm::cli::argumentAfter("--json-out", args), "--x");
  EXPECT_EQ(welm::cli::optionValue("--json-out", args), std::nullopt);
  EXPECT_EQ(welm::cli::argumentAfter("--seconds", args), "3");
  EXPECT_EQ(welm::cli::argumentAfter("--last", args), std::nullopt);
  EXPECT_EQ(welm::cli::argumentAfter("--absent", args), std::nullopt);
  EXPECT_TRUE(welm::cli::hasFlag("--last", args));
  EXPECT_FALSE(welm::cli::hasFlag("--LAST", args));

  const Arguments laterUsable{"welm", "--api", "--other", "--api", "http://x"};
  // The first --api is followed by another flag, and the search ends there without trying the
  // second one, which has a value.
  EXPECT_EQ(welm::cli::optionValue("--api", laterUsable), std::nullopt);
}

}  // namespace
