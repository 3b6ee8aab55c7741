/*
 * Checks the order in which the account line picks its text: a non-blank email, trimmed, comes
 * first, then the fixed phone text for phoneCode, then the first eight characters of the user id,
 * and a general text if that id is missing or empty.
 */
#include <gtest/gtest.h>

#include "KVZCore/Account/SignInCopy.h"

using kvz::SignInCopy;
using Method = SignInCopy::Method;

namespace {

TEST(SignInCopy, AccountLine) {
  const std::string hanDecomposed = "\u1112\u1161\u11AB";
  std::string longKoreanId;
  // Nine syllables are 27 code points, so the expected cut after eight works only when whole
  // characters are counted.
  for (int i = 0; i < 9; ++i) longKoreanId += hanDecomposed;
  std::string eightKorean;
  for (int i = 0; i < 8; ++i) eightKorean += hanDecomposed;

  struct Case {
    std::optional<std::string> email;
    Method method;
    std::optional<std::string> userId;
    std::string expected;
  };
  const Case cases[] = {
      {" \n", Method::phoneCode, std::nullopt, "폰 계정"},
      {std::nullopt, Method::google, "u_12345678xyz", "계정 u_123456"},
      {std::nullopt, Method::apple, std::nullopt, "계정 연결됨"},
      {" a@b.example\n", Method::phoneCode, "u1", "a@b.example"},
      {"\u3000", Method::google, "abc", "계정 abc"},
      {std::nullopt, Method::phoneCode, "u1", "폰 계정"},
      {std::nullopt, Method::apple, "", "계정 연결됨"},
      {std::nullopt, Method::apple, longKoreanId, "계정 " + eightKorean},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SignInCopy::accountLine(c.email, c.method, c.userId), c.expected) << c.expected;
  }
}

}  // namespace
