/*
 * Pins the JSON contract between the client and its backend for account, sign-in, recording and
 * error replies. Small inline documents show which input decodes and, when it does not, the key
 * path at which decoding fails. Fixture files stand for full server replies; they are decoded,
 * checked field by field and, for several types, encoded again and compared with the same fixture.
 * Enumerations are checked in both directions against their raw strings. No state is shared
 * between tests beyond the read-in fixtures.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "KVZCore/Wire/ApiError.h"
#include "KVZCore/Wire/CreateRecordingResponse.h"
#include "KVZCore/Wire/DevicePairResponse.h"
#include "KVZCore/Wire/GoogleMacStartResponse.h"
#include "KVZCore/Wire/MeView.h"
#include "KVZCore/Wire/MeetingType.h"
#include "KVZCore/Wire/RecordingSource.h"
#include "KVZCore/Wire/RecordingStatus.h"
#include "KVZCore/Wire/RecordingStatusView.h"
#include "WireTestSupport.h"

using kvz::ApiError;
using kvz::Json;
using kvz::MeView;
using kvz::RecordingStatus;
using kvz::RecordingStatusView;
using wiretest::failingPath;
using wiretest::fixture;
using wiretest::kDecoded;

namespace {

// Pairs an input with the path of the key that decoding should blame. Nested keys are joined by a
// dot, and a fault at the root has the empty path.
struct FailureCase {
  const char* json;
  std::string path;  // kDecoded when the value must decode
};

// An absent or null message is fine, but a message of the wrong type is an error rather than being
// dropped. Unknown keys such as "detail" are ignored. An array root and empty input both fail at
// the root, so their path is empty.
TEST(ApiErrorWire, DecodesCodeAndOptionalMessage) {
  const FailureCase cases[] = {
      {R"({"error":"pairing_code_invalid"})", kDecoded},
      {R"({"error":"x","message":""})", kDecoded},
      {R"({"error":"x","message":null,"detail":{"trace":1}})", kDecoded},
      {R"({"message":"m"})", "error"},
      {R"({"error":null,"message":"m"})", "error"},
      {R"({"error":404})", "error"},
      {R"({"error":"x","message":false})", "message"},
      {R"(["error"])", ""},
      {R"()", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(failingPath<ApiError>(c.json), c.path);
  }
}

TEST(ApiErrorWire, DescriptionPrefersMessageEvenWhenEmpty) {
  const auto codeOnly = kvz::wire::decodeBytes<ApiError>(R"({"error":"pairing_code_invalid"})");
  EXPECT_EQ(codeOnly.error, "pairing_code_invalid");
  EXPECT_FALSE(codeOnly.message.has_value());
  // A decoded error has no status, because the status is not in the body; the caller has to set
  // it.
  EXPECT_FALSE(codeOnly.httpStatus.has_value());
  EXPECT_EQ(codeOnly.description(), "pairing_code_invalid");
  EXPECT_STREQ(codeOnly.what(), "pairing_code_invalid");

  const auto emptyMessage = kvz::wire::decodeBytes<ApiError>(R"({"error":"x","message":""})");
  // An empty message is still a message. The assertion guards the difference between empty and
  // unset, on which the description depends: unset falls back to the code, empty gives an empty
  // description.
  ASSERT_TRUE(emptyMessage.message.has_value());
  EXPECT_EQ(emptyMessage.description(), "");

  const auto fromServer = kvz::wire::decode<ApiError>(fixture("error.json"));
  EXPECT_EQ(fromServer.error, "quota_exceeded");
  EXPECT_EQ(fromServer.description(), "무료 사용 시간을 모두 사용했어요.");
}

// The status stays on the client side and is not written. A missing message leaves its key out,
// while an empty one is written as "", so the two remain distinct after a round trip.
TEST(ApiErrorWire, EncodingLeavesOutStatusAndMissingMessage) {
  EXPECT_EQ(kvz::wire::encode(ApiError("not_found", std::nullopt, 404)), Json::parse(R"({"error":"not_found"})"));
  EXPECT_EQ(kvz::wire::encode(ApiError("x", "", 500)), Json::parse(R"({"error":"x","message":""})"));
}

// The error derives from std::exception and is caught by reference, which keeps the full object.
// Catching by value would slice it, and the cast to ApiError below would fail.
TEST(ApiErrorWire, CanBeThrownAndCaughtAsAnException) {
  try {
    throw ApiError("unauthorized", std::nullopt, 401);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "unauthorized");
    const auto* api = dynamic_cast<const ApiError*>(&e);
    // Stops the test before the pointer is used if the cast gave null.
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->httpStatus, 401);
  }
}

// The status is required and matches its raw strings exactly, so other case, a trailing blank or
// an unknown word like "queued" fails instead of turning into a default. A failure reason may be
// null, but once present it must be an object with its message; the path then names the inner key,
// "failureReason.message".
TEST(RecordingStatusViewWire, StatusMustBeAKnownRawValueWhileOptionalsMayBeNull) {
  const FailureCase cases[] = {
      {R"({"status":"done","noteId":null,"stage":"summarizing"})", kDecoded},
      {R"({"status":"failed","failureReason":null})", kDecoded},
      {R"({"status":"cancelled","extra":[1,2,3]})", kDecoded},
      {R"({"status":"queued"})", "status"},
      {R"({"status":"Done"})", "status"},
      {R"({"status":"done "})", "status"},
      {R"({"status":null})", "status"},
      {R"({"status":3})", "status"},
      {R"({"noteId":"n"})", "status"},
      {R"({"status":"done","noteId":7})", "noteId"},
      {R"({"status":"failed","failureReason":{"category":"audio"}})", "failureReason.message"},
      {R"({"status":"failed","failureReason":"audio"})", "failureReason"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(failingPath<RecordingStatusView>(c.json), c.path);
  }
}

TEST(RecordingStatusViewWire, ReadsServerReplies) {
  const auto done = kvz::wire::decode<RecordingStatusView>(fixture("recording-status-done.json"));
  EXPECT_EQ(done.status, RecordingStatus::done);
  EXPECT_EQ(done.noteId, "note_5KD");
  // A finished recording may still report a stage, so the stage cannot be used to tell whether
  // work is going on; the status can.
  EXPECT_EQ(done.stage, "summarizing");
  EXPECT_FALSE(done.failureReason.has_value());

  const auto processing = kvz::wire::decode<RecordingStatusView>(fixture("recording-status-processing.json"));
  EXPECT_EQ(processing.status, RecordingStatus::processing);
  EXPECT_FALSE(processing.noteId.has_value());

  const auto failed = kvz::wire::decode<RecordingStatusView>(fixture("recording-status-failed.json"));
  EXPECT_EQ(failed.status, RecordingStatus::failed);
  // Checked with ASSERT because the next lines dereference the optional.
  ASSERT_TRUE(failed.failureReason.has_value());
  EXPECT_EQ(failed.failureReason->category, "audio");
  EXPECT_EQ(failed.failureReason->message, "오디오에서 음성을 찾지 못했어요.");
}

// Numbers do not accept true or "30", and a boolean does not accept 1. The quota and minute fields
// are required; email and starterAvailable may be missing or null.
TEST(MeViewWire, NumbersAndBooleansKeepTheirForms) {
  const FailureCase cases[] = {
      {R"({"userId":"u","authState":"a","subscriptionStatus":"s",
           "freeMinuteQuota":30,"freeMinutesUsed":0,"remainingMinutes":30})",
       kDecoded},
      {R"({"userId":"u","authState":"a","subscriptionStatus":"s",
           "freeMinuteQuota":30,"freeMinutesUsed":0})",
       "remainingMinutes"},
      {R"({"userId":"u","authState":"a","subscriptionStatus":"s",
           "freeMinuteQuota":true,"freeMinutesUsed":0,"remainingMinutes":30})",
       "freeMinuteQuota"},
      {R"({"userId":"u","authState":"a","subscriptionStatus":"s",
           "freeMinuteQuota":"30","freeMinutesUsed":0,"remainingMinutes":30})",
       "freeMinuteQuota"},
      {R"({"userId":"u","authState":"a","subscriptionStatus":"s",
           "freeMinuteQuota":30,"freeMinutesUsed":0,"remainingMinutes":30,"starterAvailable":1})",
       "starterAvailable"},
      {R"({"userId":"u","authState":"a","subscriptionStatus":"s",
           "freeMinuteQuota":30,"freeMinutesUsed":0,"remainingMinutes":30,"email":null,"starterAvailable":null})",
       kDecoded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(failingPath<MeView>(c.json), c.path);
  }

  // Reuses the first row, which has to stay a decodable reply without the optional keys for the
  // checks below to hold.
  const auto minimal = kvz::wire::decodeBytes<MeView>(cases[0].json);
  // The integer 30 in the JSON is read into a floating-point field, which is why fractional
  // minutes such as 42.5 also fit.
  EXPECT_EQ(minimal.freeMinuteQuota, 30.0);
  EXPECT_FALSE(minimal.email.has_value());
  EXPECT_FALSE(minimal.starterAvailable.has_value());
}

TEST(MeViewWire, ReadsTheAccountReply) {
  const auto me = kvz::wire::decode<MeView>(fixture("me.json"));
  EXPECT_EQ(me.userId, "user_01HZX4");
  EXPECT_EQ(me.email, "minji@example.invalid");
  EXPECT_EQ(me.authState, "active");
  EXPECT_EQ(me.subscriptionStatus, "trial");
  EXPECT_EQ(me.freeMinuteQuota, 300.0);
  EXPECT_EQ(me.freeMinutesUsed, 42.5);
  // The fixture's figures agree, 300 minus 42.5 being 257.5, but the value is read from the reply
  // as its own field.
  EXPECT_EQ(me.remainingMinutes, 257.5);
  EXPECT_EQ(me.starterAvailable, true);
}

// The exception must name the offending key, so that a bad number can be traced to its field
// rather than just to the record.
TEST(MeViewWire, EncodingANonFiniteNumberFailsWithItsKey) {
  auto me = kvz::wire::decode<MeView>(fixture("me.json"));
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    me.remainingMinutes = bad;
    try {
      (void)kvz::wire::encode(me);
      // Reaching this line means encoding succeeded, which has to count as a failure; without it
      // the test would pass when nothing is thrown.
      ADD_FAILURE() << "encoded " << bad;
    } catch (const kvz::JsonEncodeError& e) {
      EXPECT_EQ(e.keyPath(), "remainingMinutes");
    }
  }
}

TEST(SignInAndRecordingReplies, DecodeTheirFixturesAndRequireEveryField) {
  const auto pair = kvz::wire::decode<kvz::DevicePairResponse>(fixture("device-pair.json"));
  EXPECT_EQ(pair.token, "tok_3f9a1c7e2b");
  EXPECT_EQ(pair.userId, "user_01HZX4");

  const auto google = kvz::wire::decode<kvz::GoogleMacStartResponse>(fixture("google-mac-start.json"));
  EXPECT_EQ(google.state, "st_92");
  EXPECT_EQ(google.callbackScheme, "kvz-google");
  EXPECT_EQ(google.authorizeUrl, "https://accounts.example.invalid/o/oauth2/auth?client_id=abc&state=st_92");

  const auto created = kvz::wire::decode<kvz::CreateRecordingResponse>(fixture("create-recording.json"));
  EXPECT_EQ(created.recordingId, "rec_7Q2M");
  EXPECT_EQ(created.uploadUrl, "https://storage.example.invalid/bucket/rec_7Q2M.m4a?X-Sig=abc");

  // Each type gets one broken reply: a missing key, a null and a number where text belongs. The
  // reported path is the faulty key in each case.
  EXPECT_EQ(failingPath<kvz::DevicePairResponse>(R"({"token":"t"})"), "userId");
  EXPECT_EQ(failingPath<kvz::GoogleMacStartResponse>(R"({"authorizeUrl":"a","state":"s","callbackScheme":null})"),
            "callbackScheme");
  EXPECT_EQ(failingPath<kvz::CreateRecordingResponse>(R"({"recordingId":1,"uploadUrl":"u"})"), "recordingId");
}

// The encoder writes exactly the keys the backend sends: a decoded reply encodes back to the
// hand-written fixture it came from.
TEST(WireRecords, EncodeBackToTheKeysTheyWereReadFrom) {
  // Loads the fixture afresh and compares parsed values, so whitespace in the file does not matter
  // but an extra, missing or renamed key does. The generic parameter lets one helper serve each
  // record type.
  const auto roundTrip = [](auto decoded, const char* name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kvz::wire::encode(decoded), fixture(name));
  };
  roundTrip(kvz::wire::decode<kvz::DevicePairResponse>(fixture("device-pair.json")), "device-pair.json");
  roundTrip(kvz::wire::decode<kvz::GoogleMacStartResponse>(fixture("google-mac-start.json")), "google-mac-start.json");
  roundTrip(kvz::wire::decode<MeView>(fixture("me.json")), "me.json");
  roundTrip(kvz::wire::decode<kvz::CreateRecordingResponse>(fixture("create-recording.json")), "create-recording.json");
  roundTrip(kvz::wire::decode<RecordingStatusView>(fixture("recording-status-done.json")), "recording-status-done.json");
  roundTrip(kvz::wire::decode<RecordingStatusView>(fixture("recording-status-failed.json")),
            "recording-status-failed.json");
  roundTrip(kvz::wire::decode<ApiError>(fixture("error.json")), "error.json");
}

// Raw values match without trimming or case folding. Note that "inPerson" is refused: the raw
// value is written with an underscore.
TEST(WireEnumerations, MatchRawValuesExactly) {
  struct Case {
    const char* raw;
    bool known;
  };
  const Case sources[] = {{"in_person", true}, {"online", true}, {"In_person", false},
                          {"online ", false},  {" online", false}, {"", false}, {"inPerson", false}};
  for (const auto& c : sources) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(kvz::fromRawValue<kvz::RecordingSource>(c.raw).has_value(), c.known);
    // Wraps the raw text in a one-element JSON array, for example ["online"], so the wire decoder
    // is tested along with the plain lookup. An unknown value is then blamed on its index, "[0]".
    EXPECT_EQ(failingPath<std::vector<kvz::RecordingSource>>(std::string(R"([")") + c.raw + R"("])"),
              c.known ? kDecoded : "[0]");
  }

  // Goes through the enumeration's own list of cases, so a status added to that list is checked
  // here without editing the test: its raw value must lead back to it and must be what the encoder
  // writes.
  for (const auto status : kvz::allCases<RecordingStatus>()) {
    EXPECT_EQ(kvz::fromRawValue<RecordingStatus>(kvz::rawValue(status)), status);
    EXPECT_EQ(kvz::wire::encode(status), Json(std::string(kvz::rawValue(status))));
  }
  EXPECT_EQ(kvz::rawValue(kvz::RecordingSource::in_person), "in_person");
  EXPECT_EQ(kvz::rawValue(RecordingStatus::cancelled), "cancelled");
}

// The list's order is part of the expectation, as are the raw values sent over the wire and the
// Korean labels, which are separate texts. A new meeting type needs a row here at the matching
// position.
TEST(WireEnumerations, MeetingTypesListAllCasesWithKoreanLabels) {
  struct Case {
    kvz::MeetingType type;
    const char* raw;
    const char* label;
  };
  const Case expected[] = {
      {kvz::MeetingType::general, "general", "일반"},
      {kvz::MeetingType::weekly, "weekly", "주간회의"},
      {kvz::MeetingType::one_on_one, "one_on_one", "1:1"},
      {kvz::MeetingType::kickoff, "kickoff", "킥오프"},
      {kvz::MeetingType::exec_report, "exec_report", "대표보고"},
  };
  // Must hold before the loop, which uses the same index for both arrays and would otherwise read
  // past the end of the shorter one.
  ASSERT_EQ(kvz::kAllMeetingTypes.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(kvz::kAllMeetingTypes[i], expected[i].type);
    EXPECT_EQ(kvz::rawValue(expected[i].type), expected[i].raw);
    EXPECT_EQ(kvz::label(expected[i].type), expected[i].label);
  }
}

}  // namespace
