/*
 * Checks that a character counts as numeric by its first code point alone, in several scripts.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Text/NumericCharacter.h"

namespace {

TEST(NumericCharacter, FollowsTheFirstCodePointsNumericType) {
  // The digit with a keycap mark passes, but "a3" fails because its digit comes second.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"3", true},  {"٣", true},  {"⅚", true}, {"①", true},  {"Ⅻ", true},         {"三", true},
      {"３", true}, {"3\u20E3", true},          {"삼", false}, {"a", false},        {" ", false},
      {"", false},  {"\xFF", false},            {"a3", false},
  };
  for (const auto& [character, numeric] : cases) EXPECT_EQ(kvz::text::isNumeric(character), numeric) << character;
}

}  // namespace
