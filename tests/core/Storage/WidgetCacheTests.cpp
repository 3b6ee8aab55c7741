/*
 * Checks that a widget cache record survives a trip through a key-value store: save writes JSON
 * bytes under one key, and load turns them back into a record or gives nothing. MemoryDefaults
 * plays the store; its map is public, so a test can plant a raw value or read exactly what save
 * left. Stores are local to a test or a loop pass, so the two constant records are the only shared
 * state. The last two tests need no store and check the record's own logic.
 */
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "FixtureFile.h"
#include "KVZCore/Storage/WidgetCache.h"

using kvz::Json;
using kvz::WidgetCache;

namespace {

// Defaults in memory. A value is a byte string or, as another writer might leave it, a text.
class MemoryDefaults : public kvz::DefaultsStore {
 public:
  struct Value {
    bool isData;
    std::string content;
  };

  // A missing key and a text value both give nullopt, so the caller cannot tell them apart.
  std::optional<std::string> data(std::string_view key) const override {
    const auto found = values.find(std::string(key));
    if (found == values.end() || !found->second.isData) return std::nullopt;
    return found->second.content;
  }
  void setData(std::string_view key, std::string_view bytes) override {
    values[std::string(key)] = Value{true, std::string(bytes)};
    ++writes;
  }

  std::map<std::string, Value> values;
  // Counts calls to setData only. Values that a test assigns straight into the map leave it
  // unchanged.
  int writes = 0;
};

const WidgetCache kFull{true, 42.5, "active", "summarizing", "rec_7Q2M", 1765000000.5};
const WidgetCache kMinimal{false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0};

TEST(WidgetCache, SavedRecordsLoadBackEqual) {
  // The third record holds zero and empty strings, which must come back as present values and not
  // turn into absent ones.
  for (const WidgetCache& record : {kFull, kMinimal, WidgetCache{true, 0.0, "", "", "", -1}}) {
    MemoryDefaults defaults;
    record.save(&defaults);
    ASSERT_EQ(defaults.values.count("widget_cache"), 1u);
    const auto loaded = WidgetCache::load(&defaults);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, record);
  }
}

TEST(WidgetCache, StoredBytesAreCompactJsonWithoutAbsentFields) {
  MemoryDefaults defaults;
  WidgetCache record = kMinimal;
  record.updatedAt = 7;
  record.save(&defaults);
  // Compares the raw text: absent fields leave no key, not even a null, and the whole number 7 is
  // written as 7.0.
  EXPECT_EQ(defaults.values.at("widget_cache").content, R"({"loggedIn":false,"updatedAt":7.0})");

  record.remainingMinutes = 3;
  record.save(&defaults);
  EXPECT_EQ(kvz::json::parse(defaults.values.at("widget_cache").content),
            Json::parse(R"({"loggedIn":false,"remainingMinutes":3.0,"updatedAt":7.0})"));
}

TEST(WidgetCache, LoadsOnlyBytesThatDecode) {
  for (const Json& c : kvz::testing::fixtureJson("widget-cache/stored-values.json")) {
    SCOPED_TRACE(c.at("why").get<std::string>());
    MemoryDefaults defaults;
    // A fixture case gives either a JSON value, which is dumped to text here, or raw bytes, which
    // need not be valid JSON at all.
    const std::string bytes = c.contains("json") ? c.at("json").dump() : c.at("bytes").get<std::string>();
    defaults.values["widget_cache"] = {true, bytes};
    const auto loaded = WidgetCache::load(&defaults);
    EXPECT_EQ(loaded.has_value(), c.at("loads").get<bool>());
    // Cases with a theme key must also decode to this exact record, with its four optional fields
    // absent.
    if (loaded && c.contains("json") && c.at("json").contains("theme")) {
      EXPECT_EQ(*loaded, (WidgetCache{true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 12}));
    }
  }
}

TEST(WidgetCache, ForeignValuesAndMissingStoresLoadAsNothing) {
  MemoryDefaults defaults;
  EXPECT_FALSE(WidgetCache::load(&defaults).has_value());
  // A text under the key, even one that holds valid JSON, is not the cache's byte string.
  defaults.values["widget_cache"] = {false, R"({"loggedIn":true,"updatedAt":1})"};
  EXPECT_FALSE(WidgetCache::load(&defaults).has_value());
  // The text value is still under the cache's own key, so a usable byte string elsewhere must not
  // be picked up in its place.
  defaults.values["other_key"] = {true, R"({"loggedIn":true,"updatedAt":1})"};
  EXPECT_FALSE(WidgetCache::load(&defaults).has_value());

  EXPECT_FALSE(WidgetCache::load(nullptr).has_value());
  kFull.save(nullptr);  // nothing to write to, and no failure
}

TEST(WidgetCache, ANonFiniteNumberLeavesTheEarlierSnapshot) {
  MemoryDefaults defaults;
  kFull.save(&defaults);
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    WidgetCache broken = kMinimal;
    broken.updatedAt = bad;
    broken.save(&defaults);
    // Makes the timestamp finite again, so that the next save can be refused only because of
    // remainingMinutes. Negating the bad value also covers minus infinity on the second pass.
    broken.updatedAt = 1;
    broken.remainingMinutes = -bad;
    broken.save(&defaults);
  }
  // The one write is the save of kFull; the four saves in the loop must not reach the store.
  EXPECT_EQ(defaults.writes, 1);
  EXPECT_EQ(WidgetCache::load(&defaults), kFull);
}

TEST(WidgetCache, ProcessingMeansAStageIsSet) {
  struct Case {
    std::optional<std::string> stage;
    std::optional<std::string> recordingId;
    bool processing;
  };
  // Presence decides, not content: an empty stage still counts as processing, while a recording id
  // alone does not.
  const Case cases[] = {
      {"summarizing", "rec_1", true}, {"", std::nullopt, true}, {std::nullopt, "rec_1", false}, {std::nullopt, std::nullopt, false}};
  for (const auto& c : cases) {
    WidgetCache record = kMinimal;
    record.processingStage = c.stage;
    record.processingRecordingId = c.recordingId;
    EXPECT_EQ(record.isProcessing(), c.processing) << c.stage.value_or("<none>");
  }
}

TEST(WidgetCache, EqualityComparesEveryField) {
  EXPECT_EQ(kFull, kFull);
  WidgetCache other = kFull;
  other.processingRecordingId.reset();
  EXPECT_NE(kFull, other);
  other = kFull;
  other.updatedAt = std::numeric_limits<double>::quiet_NaN();
  // NaN is unequal to itself, so a record holding it differs even from itself, which shows that
  // updatedAt takes part in the comparison.
  EXPECT_NE(other, other);
  other = kMinimal;
  other.remainingMinutes = 0.0;
  EXPECT_NE(kMinimal, other);  // absent is not zero
}

}  // namespace
