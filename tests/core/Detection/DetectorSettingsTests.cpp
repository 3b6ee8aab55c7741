/*
 * Checks how DetectorSettings is read from and written to a key-value store as one JSON object. An
 * in-memory store stands behind the DefaultsStore interface, so tests can plant arbitrary bytes
 * before load and inspect what save produced. Loading is all or nothing, and a null store is
 * accepted in both directions.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "KVZCore/Detection/DetectorSettings.h"
#include "KVZCore/Wire/JsonCodec.h"

using kvz::DetectorSettings;

namespace {

// Keeps the bytes in a public map so that tests can seed and read them without going through the
// interface.
class MemoryStore : public kvz::DefaultsStore {
 public:
  // A missing key gives nullopt, which stays distinct from a key that holds empty bytes; the load
  // cases below cover both.
  std::optional<std::string> data(std::string_view key) const override {
    const auto found = values.find(std::string(key));
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  void setData(std::string_view key, std::string_view bytes) override { values[std::string(key)] = bytes; }
  std::map<std::string, std::string> values;
};

// One unreadable key discards the whole stored value. The "threshold missing" case stores
// calendarEnabled as false yet expects plain defaults, so an implementation that kept the readable
// keys would fail it.
TEST(DetectorSettings, LoadsAStoredValueWholeOrNotAtAll) {
  // Left without its closing brace so that a case can end the object or append another key first.
  const std::string full =
      R"({"calendarEnabled":false,"micInUseEnabled":true,"endOfCallEnabled":true,"calendarLeadSeconds":60,)"
      R"("calendarGraceSeconds":600,"silenceSeconds":180,"silenceThreshold":0.02)";
  DetectorSettings calendarOff;
  calendarOff.calendarEnabled = false;
  // Values follow the field order: three switches, lead, grace, silence seconds, threshold. 0.5 is
  // exact in a float, so equality is reliable.
  DetectorSettings tuned{true, false, true, 30.5, 900, 0, 0.5f};
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    DetectorSettings expected;
  };
  // 1e40 is a valid double but exceeds the float maximum of about 3.4e38, so it is rejected
  // instead of becoming infinity. A stored silenceSeconds of 0 is a real value and is kept.
  const Case cases[] = {
      {"nothing stored", std::nullopt, DetectorSettings{}},
      {"calendar off", full + "}", calendarOff},
      {"an extra key", full + R"(,"version":2})", calendarOff},
      {"integers and fractions", R"({"calendarEnabled":true,"micInUseEnabled":false,"endOfCallEnabled":true,)"
                                 R"("calendarLeadSeconds":30.5,"calendarGraceSeconds":900,"silenceSeconds":0,"silenceThreshold":0.5})",
       tuned},
      {"threshold missing", R"({"calendarEnabled":false,"micInUseEnabled":true,"endOfCallEnabled":true,"calendarLeadSeconds":60,"calendarGraceSeconds":600,"silenceSeconds":180})",
       DetectorSettings{}},
      {"a number for a boolean", R"({"calendarEnabled":0,"micInUseEnabled":true,"endOfCallEnabled":true,"calendarLeadSeconds":60,"calendarGraceSeconds":600,"silenceSeconds":180,"silenceThreshold":0.02})",
       DetectorSettings{}},
      {"a boolean for a number", R"({"calendarEnabled":false,"micInUseEnabled":true,"endOfCallEnabled":true,"calendarLeadSeconds":true,"calendarGraceSeconds":600,"silenceSeconds":180,"silenceThreshold":0.02})",
       DetectorSettings{}},
      {"threshold beyond a float", R"({"calendarEnabled":false,"micInUseEnabled":true,"endOfCallEnabled":true,"calendarLeadSeconds":60,"calendarGraceSeconds":600,"silenceSeconds":180,"silenceThreshold":1e40})",
       DetectorSettings{}},
      {"null", R"({"calendarEnabled":null,"micInUseEnabled":true,"endOfCallEnabled":true,"calendarLeadSeconds":60,"calendarGraceSeconds":600,"silenceSeconds":180,"silenceThreshold":0.02})",
       DetectorSettings{}},
      {"not an object", "[1]", DetectorSettings{}},
      {"not JSON", "calendarEnabled=false", DetectorSettings{}},
      {"empty bytes", "", DetectorSettings{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStore store;
    // Leaves the key absent for the nullopt case, so load sees a store that has never been
    // written.
    if (c.stored) store.values[std::string(DetectorSettings::storageKey)] = *c.stored;
    EXPECT_EQ(DetectorSettings::load(&store), c.expected);
  }
  EXPECT_EQ(DetectorSettings::load(nullptr), DetectorSettings{});
  const DetectorSettings defaults;
  EXPECT_EQ(defaults.silenceThreshold, 0.02f);
  EXPECT_EQ(defaults.silenceSeconds, 180);
}

TEST(DetectorSettings, SaveWritesAllSevenKeysCompactlyAndRoundTrips) {
  MemoryStore store;
  DetectorSettings settings;
  // Differs from the default, so the round trip below cannot pass by falling back to defaults.
  settings.micInUseEnabled = false;
  settings.save(&store);
  // The key is spelled out instead of using storageKey: a renamed key would lose settings already
  // stored, and this makes such a change fail.
  const std::string& bytes = store.values.at("kvz.mac.detectorSettings");
  EXPECT_EQ(bytes.find(' '), std::string::npos);
  const kvz::Json stored = kvz::json::parse(bytes);
  EXPECT_EQ(stored.size(), 7u);
  EXPECT_EQ(stored["micInUseEnabled"], false);
  EXPECT_EQ(stored["calendarGraceSeconds"], 600.0);
  EXPECT_EQ(DetectorSettings::load(&store), settings);

  // A value that cannot be encoded leaves the stored one.
  DetectorSettings broken = settings;
  broken.silenceSeconds = std::numeric_limits<double>::infinity();
  broken.save(&store);
  EXPECT_EQ(store.values.at("kvz.mac.detectorSettings"), bytes);
  // Saving without a store must do nothing and not crash.
  settings.save(nullptr);
}

}  // namespace
