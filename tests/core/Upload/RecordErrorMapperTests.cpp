/*
 * Maps backend error codes to what the user is told after a failed recording request, and to
 * whether an upload should be tried again. Fixture rows pass through the real wire decoder first,
 * so the mapper sees the error as a client would. Separate cases fix how outcomes compare.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "KVZCore/Wire/ApiError.h"
#include "FixtureFile.h"
#include "KVZCore/Upload/RecordErrorMapper.h"

using kvz::Json;
using kvz::RecordErrorMapper;
using kvz::RecordOutcome;

namespace {

// Two outcomes are spelled as bare strings in the fixture; anything else must be an object with a
// "message" string, or at() throws and the test fails.
RecordOutcome expectedOutcome(const Json& spec) {
  if (spec.is_string() && spec == "quotaExhausted") return RecordOutcome::quotaExhausted();
  if (spec.is_string() && spec == "paywall") return RecordOutcome::paywall();
  return RecordOutcome::message(spec.at("message").get<std::string>());
}

// Error replies as the backend sends them, decoded the way the client does, then mapped.
TEST(RecordErrorMapper, MapsErrorRepliesToOutcomesAndRetryability) {
  for (const Json& c : kvz::testing::fixtureJson("record-error-outcomes.json")) {
    SCOPED_TRACE(c.dump());
    auto error = kvz::wire::decode<kvz::ApiError>(c.at("reply"));
    // The HTTP status is not part of the reply body, so it is added after decoding. A null status
    // leaves it unset.
    if (!c.at("status").is_null()) error.httpStatus = c.at("status").get<int>();
    const RecordOutcome outcome = RecordErrorMapper::outcome(error.error);
    EXPECT_EQ(outcome, expectedOutcome(c.at("outcome")));
    // No reply in the fixture may lead to the paywall outcome.
    EXPECT_NE(outcome.kind(), RecordOutcome::Kind::paywall);
    EXPECT_EQ(RecordErrorMapper::isTransientUploadError(error.error, error.httpStatus), c.at("transient").get<bool>());
  }
}

TEST(RecordOutcome, EqualWhenTheSameAlternativeWithTheSameText) {
  EXPECT_EQ(RecordErrorMapper::outcome("recording_in_progress"), RecordErrorMapper::outcome("invalid_state"));
  EXPECT_EQ(RecordOutcome::message("a"), RecordOutcome::message("a"));
  EXPECT_NE(RecordOutcome::message("a"), RecordOutcome::message("b"));
  EXPECT_EQ(RecordOutcome::message("caf\u00E9"), RecordOutcome::message("cafe\u0301"));
  EXPECT_NE(RecordOutcome::paywall(), RecordOutcome::quotaExhausted());
  EXPECT_EQ(RecordOutcome::paywall(), RecordOutcome::paywall());
  EXPECT_NE(RecordOutcome::message(""), RecordOutcome::paywall());
  // A quota outcome carries no text of its own, which differs from a message with empty text.
  EXPECT_EQ(RecordErrorMapper::outcome("quota_exceeded").text(), std::nullopt);
}

}  // namespace
