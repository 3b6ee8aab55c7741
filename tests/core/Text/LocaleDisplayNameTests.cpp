/*
 * Checks that a locale identifier gets a readable name in the requested display language, or none
 * if its language is unknown.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Text/LocaleDisplayName.h"

namespace {

TEST(LocaleDisplayName, NamesOnlyLanguagesICUKnows) {
  // The explicit length 5 keeps the embedded NUL in the last identifier, which must be refused
  // rather than read as plain "sv".
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"sv-SE", "스웨덴어(스웨덴)"},
      {"sv_SE", "스웨덴어(스웨덴)"},
      {"sv", "스웨덴어"},
      {"sv-ZZ", "스웨덴어(알려지지 않은 지역)"},  // a known language with an unknown region
      {"qq-ZZ", std::nullopt},
      {"x1", std::nullopt},
      {"-_-", std::nullopt},
      {"", std::nullopt},
      {std::string("sv\0SE", 5), std::nullopt},
  };
  for (const auto& [identifier, name] : cases) {
    EXPECT_EQ(kvz::text::localeDisplayName(identifier, "ko"), name) << identifier;
  }
  EXPECT_EQ(kvz::text::localeDisplayName("sv-SE", "en"), "Swedish (Sweden)");
}

}  // namespace
