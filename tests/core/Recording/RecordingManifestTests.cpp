/*
 * Checks the JSON form of a recording's manifest and the date text inside it. encodeJSON() is
 * compared as whole text, which fixes key order, indentation and number format; decodeJSON() is
 * checked for its defaults, for round trips and for the key path it reports when it throws. Dates
 * pass through internet_date, which keeps whole seconds in UTC, so only a manifest with
 * whole-second dates comes back equal. Several tests start from one sample manifest and change the
 * fields they need.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "KVZCore/Text/InternetDate.h"
#include "KVZCore/Recording/RecordingManifest.h"

using kvz::Date;
using kvz::JsonDecodeError;
using kvz::JsonEncodeError;
using kvz::RecordingManifest;

namespace {

// Dereferences the parsed optional without a check, so pass only text that parse() accepts, with
// whole seconds and a final Z.
Date at(const char* text) { return *kvz::internet_date::parse(text); }

RecordingManifest recordingManifest() {
  RecordingManifest m;
  m.id = "20240305-090702-AB12";
  m.startedAt = at("2024-03-05T09:07:02Z") + std::chrono::milliseconds(750);  // the fraction is dropped
  m.sampleRate = 48000;
  m.channelCount = 2;
  m.segmentSeconds = 60;
  // The first segment is a full one, 60 s at 48000 = 2,880,000 frames; the second is still open
  // and holds 0. The silence counts are not set here and encode as two zeros.
  m.segments = {{0, "seg-000.m4a", 2'880'000, true}, {1, "seg-001.m4a", 0, false}};
  return m;
}

TEST(RecordingManifest, EncodesSortedWholeSecondsAndLeavesAbsentKeysOut) {
  // Keys come out in alphabetical order, and the doubles keep a decimal point while counts are
  // plain integers. finishedAt and finalFile are unset, so they are missing from the text instead
  // of being null.
  EXPECT_EQ(RecordingManifest::encodeJSON(recordingManifest()), R"({
  "channelCount": 2,
  "id": "20240305-090702-AB12",
  "sampleRate": 48000.0,
  "segmentSeconds": 60.0,
  "segments": [
    {
      "file": "seg-000.m4a",
      "finished": true,
      "frames": 2880000,
      "index": 0
    },
    {
      "file": "seg-001.m4a",
      "finished": false,
      "frames": 0,
      "index": 1
    }
  ],
  "silenceFramesByChannel": [
    0,
    0
  ],
  "startedAt": "2024-03-05T09:07:02Z"
})");
}

TEST(RecordingManifest, EncodesAFinishedSession) {
  RecordingManifest m = recordingManifest();
  // An empty list is still written, as [], unlike an unset optional.
  m.segments.clear();
  // One nanosecond short of the next second still encodes as 10:00:00, so the fraction is cut and
  // not rounded.
  m.finishedAt = at("2024-03-05T10:00:00Z") + std::chrono::nanoseconds(999'999'999);
  m.finalFile = "recording.m4a";
  m.silenceFramesByChannel = {480, 96000};
  EXPECT_EQ(RecordingManifest::encodeJSON(m), R"({
  "channelCount": 2,
  "finalFile": "recording.m4a",
  "finishedAt": "2024-03-05T10:00:00Z",
  "id": "20240305-090702-AB12",
  "sampleRate": 48000.0,
  "segmentSeconds": 60.0,
  "segments": [],
  "silenceFramesByChannel": [
    480,
    96000
  ],
  "startedAt": "2024-03-05T09:07:02Z"
})");
}

TEST(RecordingManifest, RefusesNonFiniteNumbers) {
  // JSON has no number for NaN or infinity. Each field is spoiled in its own copy, so a throw for
  // one cannot hide a missing check on the other.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    RecordingManifest rate = recordingManifest();
    rate.sampleRate = bad;
    EXPECT_THROW(RecordingManifest::encodeJSON(rate), JsonEncodeError);
    RecordingManifest length = recordingManifest();
    length.segmentSeconds = bad;
    EXPECT_THROW(RecordingManifest::encodeJSON(length), JsonEncodeError);
  }
}

TEST(RecordingManifest, RoundTripsWithWholeSecondDates) {
  RecordingManifest m = recordingManifest();
  // Replaces the sample's start time, whose 750 ms would be lost in the text and make the
  // comparison fail.
  m.startedAt = at("2024-03-05T09:07:02Z");
  m.finishedAt = at("2024-12-31T23:59:59Z");
  m.finalFile = "recording.m4a";
  m.silenceFramesByChannel = {1, 2};
  m.segments.push_back({1, "seg-001.m4a", 17, true});  // a second entry for one index survives as it is
  EXPECT_EQ(RecordingManifest::decodeJSON(RecordingManifest::encodeJSON(m)), m);

  RecordingManifest open = recordingManifest();
  open.startedAt = at("1999-01-01T00:00:00Z");
  EXPECT_EQ(RecordingManifest::decodeJSON(RecordingManifest::encodeJSON(open)), open);
}

TEST(RecordingManifest, MinimalFileReadsWithDefaults) {
  // The rate is given as 48000 without a decimal point and must still be read as a double.
  const RecordingManifest m = RecordingManifest::decodeJSON(
      R"({"id":"s","startedAt":"2024-03-05T09:07:02Z","sampleRate":48000,"channelCount":2})");
  EXPECT_EQ(m.id, "s");
  EXPECT_EQ(m.startedAt, at("2024-03-05T09:07:02Z"));
  EXPECT_EQ(m.segmentSeconds, 60);
  EXPECT_TRUE(m.segments.empty());
  EXPECT_FALSE(m.finishedAt);
  EXPECT_FALSE(m.finalFile);
  EXPECT_EQ(m.silenceFramesByChannel, (std::vector<std::int64_t>{0, 0}));

  // Null reads as absent for every optional key; unknown keys are ignored.
  const RecordingManifest nulls = RecordingManifest::decodeJSON(
      R"({"id":"s","startedAt":"2024-03-05T09:07:02Z","sampleRate":48000,"channelCount":2,"segmentSeconds":null,
          "segments":null,"finishedAt":null,"finalFile":null,"silenceFramesByChannel":null,"extra":{"x":1}})");
  EXPECT_EQ(nulls, m);
}

TEST(RecordingManifest, UnreadableFilesNameTheKeyThatFailed) {
  // Holds the four required keys without braces, so a row can add one bad key and leave nothing
  // else to blame.
  const std::string base = R"("id":"s","startedAt":"2024-03-05T09:07:02Z","sampleRate":48000,"channelCount":2)";
  struct Case {
    std::string json;
    const char* keyPath;
  };
  // Array elements appear in the path by index, as in segments[1].file. Values are not converted:
  // the string "48000", 2.5 for a count and 1 for a flag are all refused. The path is empty when
  // the root is not an object or the text ends too early.
  const Case cases[] = {
      {R"({"startedAt":"2024-03-05T09:07:02Z","sampleRate":48000,"channelCount":2})", "id"},
      {R"({"id":null,"startedAt":"2024-03-05T09:07:02Z","sampleRate":48000,"channelCount":2})", "id"},
      {R"({"id":7,"startedAt":"2024-03-05T09:07:02Z","sampleRate":48000,"channelCount":2})", "id"},
      {R"({"id":"s","sampleRate":48000,"channelCount":2})", "startedAt"},
      {R"({"id":"s","startedAt":"2024-03-05T09:07:02Z","channelCount":2})", "sampleRate"},
      {R"({"id":"s","startedAt":"2024-03-05T09:07:02Z","sampleRate":"48000","channelCount":2})", "sampleRate"},
      {R"({"id":"s","startedAt":"2024-03-05T09:07:02Z","sampleRate":48000})", "channelCount"},
      {R"({"id":"s","startedAt":"2024-03-05T09:07:02Z","sampleRate":48000,"channelCount":2.5})", "channelCount"},
      {R"({"id":"s","startedAt":"2024-03-05T09:07:02.5Z","sampleRate":48000,"channelCount":2})", "startedAt"},
      {R"({"id":"s","startedAt":1709629622,"sampleRate":48000,"channelCount":2})", "startedAt"},
      {"{" + base + R"(,"finishedAt":"2024-03-05 10:00:00"})", "finishedAt"},
      {"{" + base + R"(,"segmentSeconds":true})", "segmentSeconds"},
      {"{" + base + R"(,"segments":{}})", "segments"},
      {"{" + base + R"(,"segments":[{"index":0,"file":"seg-000.m4a","frames":5}]})", "segments[0].finished"},
      {"{" + base + R"(,"segments":[{"index":0,"file":"seg-000.m4a","frames":5,"finished":1}]})", "segments[0].finished"},
      {"{" + base + R"(,"segments":[{"index":0,"file":"a","frames":0,"finished":false},{"index":1,"frames":0,"finished":false}]})",
       "segments[1].file"},
      {"{" + base + R"(,"segments":[{"index":0,"file":"a","frames":null,"finished":false}]})", "segments[0].frames"},
      {"{" + base + R"(,"finalFile":3})", "finalFile"},
      {"{" + base + R"(,"silenceFramesByChannel":[0,0.5]})", "silenceFramesByChannel[1]"},
      {R"([1,2])", ""},
      {R"({"id":"s",)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      RecordingManifest::decodeJSON(c.json);
      // Reached only when nothing was thrown; without it a row that decodes would pass unnoticed.
      ADD_FAILURE() << "decoded";
    } catch (const JsonDecodeError& e) {
      EXPECT_EQ(e.keyPath(), c.keyPath) << e.what();
    }
  }
}

TEST(InternetDate, ReadsOnlyWholeSecondUtc) {
  struct Case {
    const char* text;
    bool ok;
  };
  // 2024 is a leap year and 2023 is not, which decides the two rows for 29 February. The rows with
  // a plus sign and with a trailing space have the expected 20 characters, so a length check alone
  // would let them in. 1066 and 9999 lie outside what a signed 64-bit count of nanoseconds from
  // 1970 can hold, about 1677 to 2262.
  const Case cases[] = {
      {"2024-02-29T23:59:59Z", true},   {"1970-01-01T00:00:00Z", true},  {"2262-01-01T00:00:00Z", true},
      {"2023-02-29T00:00:00Z", false},  {"2024-13-01T00:00:00Z", false}, {"2024-00-10T00:00:00Z", false},
      {"2024-01-00T00:00:00Z", false},  {"2024-01-01T24:00:00Z", false}, {"2024-01-01T00:60:00Z", false},
      {"2024-01-01T00:00:60Z", false},  {"2024-01-01T00:00:00.000Z", false}, {"2024-01-01T00:00:00+09:00", false},
      {"2024-01-01T00:00:00", false},   {"2024-01-01t00:00:00z", false}, {"2024-01-01 00:00:00Z", false},
      {"+024-01-01T00:00:00Z", false},  {"2024-1-01T00:00:00Z ", false}, {"9999-12-31T23:59:59Z", false},
      {"1066-10-14T09:00:00Z", false},  {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = kvz::internet_date::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok);
    // An accepted text must also print back unchanged, which catches a date that parses to the
    // wrong moment.
    if (parsed) {
      EXPECT_EQ(kvz::internet_date::format(*parsed), c.text);
    }
  }
}

// Cutting toward zero would go wrong before 1970: half a second before the epoch is -0.5 s, which
// would become 0 and print as 1970-01-01T00:00:00Z. The count has to be floored, here to -1.
TEST(InternetDate, FormatDropsFractions) {
  using std::chrono::milliseconds;
  EXPECT_EQ(kvz::internet_date::format(at("2024-03-05T09:07:02Z") + milliseconds(999)), "2024-03-05T09:07:02Z");
  // Before 1970 the fraction is dropped toward the earlier second, never rounded up.
  EXPECT_EQ(kvz::internet_date::format(at("1969-12-31T23:59:59Z") + milliseconds(500)), "1969-12-31T23:59:59Z");
}

}  // namespace
