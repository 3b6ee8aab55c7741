/*
 * Checks the update feed in two stages: decode turns JSON into a list of items or throws an error
 * with the key path of the fault, then newestAbove picks an item to offer. Decoding is strict
 * about field presence and types but accepts version texts that cannot be parsed; those are passed
 * over later, when versions are compared. The helper item builds one valid entry, so a case needs
 * to spell out only what differs.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "KVZCore/Update/UpdateFeed.h"
#include "KVZCore/Wire/JsonErrors.h"

using kvz::UpdateFeed;

namespace {

// Builds the JSON by joining text without escaping, so version must not contain quotes or
// backslashes. A non-empty extra goes just before the closing brace and has to start with its own
// comma.
std::string item(const std::string& version, const std::string& extra = {}) {
  return R"({"version":")" + version + R"(","displayVersion":"v)" + version +
         R"(","url":"welm-)" + version + R"(.tar.gz","length":10,"ed25519":"c2ln")" + extra + "}";
}

TEST(UpdateFeed, DecodesItemsAndIgnoresUnknownKeys) {
  // The unknown keys sit at both levels, title on the feed and notes on the item.
  const UpdateFeed feed =
      UpdateFeed::decode(R"({"title":"x","items":[)" + item("1.2.0", R"(,"notes":"hi")") + "]}");
  ASSERT_EQ(feed.items.size(), 1u);
  EXPECT_EQ(feed.items[0].version, "1.2.0");
  EXPECT_EQ(feed.items[0].displayVersion, "v1.2.0");
  EXPECT_EQ(feed.items[0].url, "welm-1.2.0.tar.gz");
  EXPECT_EQ(feed.items[0].length, 10u);
  EXPECT_EQ(feed.items[0].ed25519, "c2ln");
  EXPECT_TRUE(UpdateFeed::decode(R"({"items":[]})").items.empty());
}

TEST(UpdateFeed, RefusesMissingOrMistypedFields) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* path;
  };
  // A length must be a positive whole number, so 0, -1, 1.5 and "1" are all refused. One bad item
  // fails the whole feed, even after a good one. The last row lacks four fields and expects the
  // first of them, displayVersion, so it depends on the order in which fields are read.
  const Case cases[] = {
      {"no items", R"({})", "items"},
      {"items not array", R"({"items":{}})", "items"},
      {"not an object", R"([1])", ""},
      {"not json", "{", ""},
      {"missing version",
       R"({"items":[{"displayVersion":"1","url":"u","length":1,"ed25519":"s"}]})", "items[0].version"},
      {"numeric version",
       R"({"items":[{"version":1,"displayVersion":"1","url":"u","length":1,"ed25519":"s"}]})",
       "items[0].version"},
      {"missing url", R"({"items":[{"version":"1","displayVersion":"1","length":1,"ed25519":"s"}]})",
       "items[0].url"},
      {"text length",
       R"({"items":[{"version":"1","displayVersion":"1","url":"u","length":"1","ed25519":"s"}]})",
       "items[0].length"},
      {"fraction length",
       R"({"items":[{"version":"1","displayVersion":"1","url":"u","length":1.5,"ed25519":"s"}]})",
       "items[0].length"},
      {"negative length",
       R"({"items":[{"version":"1","displayVersion":"1","url":"u","length":-1,"ed25519":"s"}]})",
       "items[0].length"},
      {"zero length",
       R"({"items":[{"version":"1","displayVersion":"1","url":"u","length":0,"ed25519":"s"}]})",
       "items[0].length"},
      {"null signature",
       R"({"items":[{"version":"1","displayVersion":"1","url":"u","length":1,"ed25519":null}]})",
       "items[0].ed25519"},
      {"second item bad", R"({"items":[)" + item("1.0") + R"(,{"version":"2"}]})", "items[1].displayVersion"},
  };
  for (const Case& c : cases) {
    try {
      UpdateFeed::decode(c.bytes);
      // Reached only if decode did not throw. It records a failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const kvz::JsonDecodeError& error) {
      // An empty path marks cases where only the error's type is checked.
      if (*c.path != '\0') {
        EXPECT_EQ(error.keyPath(), c.path) << c.name;
      }
    }
  }
}

TEST(UpdateFeed, ChoosesTheHighestStrictlyNewerVersion) {
  struct Case {
    const char* name;
    std::string feed;
    const char* current;
    std::optional<std::string> chosen;
  };
  // Components compare as numbers, so 1.10 beats 1.3, and missing ones count as zero, so 1.0.0 is
  // not newer than 1.0. Items with unparsable versions are skipped, but an unparsable current
  // version means that nothing is offered.
  const Case cases[] = {
      {"no items", R"({"items":[]})", "1.0", std::nullopt},
      {"same", R"({"items":[)" + item("1.0.0") + "]}", "1.0", std::nullopt},
      {"older", R"({"items":[)" + item("0.9") + "]}", "1.0", std::nullopt},
      {"newer", R"({"items":[)" + item("1.0.1") + "]}", "1.0", "1.0.1"},
      {"highest wins in any order",
       R"({"items":[)" + item("1.2") + "," + item("1.10") + "," + item("1.3") + "]}", "1.0", "1.10"},
      {"unparsable skipped",
       R"({"items":[)" + item("9.x") + "," + item("1.1") + "," + item("") + "]}", "1.0", "1.1"},
      {"only unparsable", R"({"items":[)" + item("2.0-beta") + "]}", "1.0", std::nullopt},
      {"current unparsable", R"({"items":[)" + item("2.0") + "]}", "?", std::nullopt},
      {"build numbers", R"({"items":[)" + item("318") + "," + item("320") + "]}", "319", "320"},
  };
  for (const Case& c : cases) {
    const auto chosen = UpdateFeed::decode(c.feed).newestAbove(c.current);
    // Reduces the chosen item to its version text, so that no choice and a wrong choice are
    // checked by one comparison.
    EXPECT_EQ(chosen ? std::optional<std::string>(chosen->version) : std::nullopt, c.chosen) << c.name;
  }
}

}  // namespace
