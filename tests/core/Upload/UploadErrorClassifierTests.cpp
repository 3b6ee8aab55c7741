/*
 * Checks how a failed upload attempt is sorted into a kind of failure, which decides what happens
 * to the queued item next. Classification looks at the error code first and turns to the HTTP
 * status when the code is unknown. A further layer takes whole attempt errors, separates storage
 * errors from API errors, and adds the message to keep. The texts of the failure kinds are pinned
 * as well, because they are stored as a manifest's last failure.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "KVZCore/Upload/UploadErrorClassifier.h"

using kvz::BillingBlock;
using kvz::UploadAttemptError;
using kvz::UploadErrorClassifier;
using kvz::UploadFailure;

namespace {

struct ClassifyCase {
  std::optional<int> status;
  const char* code;
  UploadFailure expected;
};

// Builds the trace label for a row. The code must not be null, since it is appended as a C string;
// an absent status prints as "none".
std::string describe(const ClassifyCase& c) {
  return std::string("code=\"") + c.code + "\" status=" + (c.status ? std::to_string(*c.status) : "none");
}

// Many rows pair a known code with a status that would give another answer alone. For example, 413
// by itself means tooLong in the next test, yet with "db_unavailable" the result is retryable.
// Even a 200 does not hide a billing code.
TEST(UploadErrorClassifier, CodeDecidesBeforeStatus) {
  const auto quota = UploadFailure::billing(BillingBlock::quotaExceeded);
  const ClassifyCase cases[] = {
      {400, "quota_exceeded", quota},
      {200, "workspace_past_due", UploadFailure::billing(BillingBlock::workspacePastDue)},
      {500, "recording_too_long", UploadFailure::tooLong()},
      {400, "rate_limited", UploadFailure::retryable()},
      {401, "recording_in_progress", UploadFailure::retryable()},
      {403, "internal", UploadFailure::retryable()},
      {413, "db_unavailable", UploadFailure::retryable()},
      {std::nullopt, "no_response", UploadFailure::retryable()},
      {402, "timeout", UploadFailure::retryable()},
      {500, "invalid_state", UploadFailure::invalidState()},
      // Codes compare exactly: other letter case or a blank is just another unknown code.
      {400, "Quota_Exceeded", UploadFailure::rejected()},
      {400, "rate_limited ", UploadFailure::rejected()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c));
    EXPECT_EQ(UploadErrorClassifier::classify(c.status, c.code), c.expected);
  }
}

// The rows probe the edges of the status ranges. A missing status, anything sampled below 400 and
// 500 to 599 are retryable, so 399 and 599 retry, while 499 and 600 are rejected. Within the 4xx
// range, 401 and 403 ask for sign-in, 402 counts as quota, 413 as too long, and 408, 409 and 429
// retry. An empty code is treated as unknown.
TEST(UploadErrorClassifier, UnknownCodeFallsBackToStatus) {
  const ClassifyCase cases[] = {
      {std::nullopt, "bad_thing", UploadFailure::retryable()},
      {500, "bad_thing", UploadFailure::retryable()},
      {599, "bad_thing", UploadFailure::retryable()},
      {401, "bad_thing", UploadFailure::authRequired()},
      {403, "", UploadFailure::authRequired()},
      {402, "bad_thing", UploadFailure::billing(BillingBlock::quotaExceeded)},
      {408, "bad_thing", UploadFailure::retryable()},
      {409, "bad_thing", UploadFailure::retryable()},
      {429, "bad_thing", UploadFailure::retryable()},
      {413, "bad_thing", UploadFailure::tooLong()},
      {400, "bad_thing", UploadFailure::rejected()},
      {404, "http_404", UploadFailure::rejected()},
      {499, "bad_thing", UploadFailure::rejected()},
      {600, "bad_thing", UploadFailure::rejected()},
      {399, "bad_thing", UploadFailure::retryable()},
      {302, "bad_thing", UploadFailure::retryable()},
      {0, "bad_thing", UploadFailure::retryable()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c));
    EXPECT_EQ(UploadErrorClassifier::classify(c.status, c.code), c.expected);
  }
}

// These strings are a storage format: changing one would make manifests already on disk carry a
// text the new code no longer recognises. Note that authRequired is stored as "auth", not under
// its own name.
TEST(UploadFailure, CodesAreTheStoredLastFailureTexts) {
  const std::pair<UploadFailure, const char*> cases[] = {
      {UploadFailure::billing(BillingBlock::quotaExceeded), "quota_exceeded"},
      {UploadFailure::billing(BillingBlock::workspacePastDue), "workspace_past_due"},
      {UploadFailure::retryable(), "retryable"},
      {UploadFailure::tooLong(), "too_long"},
      {UploadFailure::invalidState(), "invalid_state"},
      {UploadFailure::authRequired(), "auth"},
      {UploadFailure::rejected(), "rejected"},
  };
  for (const auto& [failure, code] : cases) EXPECT_EQ(failure.code(), code);
  // Both are billing failures, so equality has to look at the block inside as well as the kind.
  EXPECT_NE(UploadFailure::billing(BillingBlock::quotaExceeded), UploadFailure::billing(BillingBlock::workspacePastDue));
  EXPECT_EQ(kvz::billingBlockFromRaw("workspace_past_due"), BillingBlock::workspacePastDue);
  // Raw values match with exact case, and an unknown one gives nullopt rather than a default
  // block.
  EXPECT_EQ(kvz::billingBlockFromRaw("QUOTA_EXCEEDED"), std::nullopt);
}

// A nullopt result means the attempt ended by cancellation and there is no failure to record. The
// cancelled flag matters for an unspecific error, which may just be the cancellation showing
// through, but a storage reply of 500 is still reported as a failure. Storage messages are built
// from the status, so 403 gives "upload_http_403", while API errors keep their code as the
// message.
TEST(UploadErrorClassifier, AttemptErrorsGiveFailureAndMessage) {
  using Failure = UploadErrorClassifier::AttemptFailure;
  struct Case {
    const char* name;
    UploadAttemptError error;
    bool taskCancelled;
    std::optional<Failure> expected;
  };
  const Case cases[] = {
      {"cancellation", UploadAttemptError::cancelled(), false, std::nullopt},
      {"storage, no response", UploadAttemptError::storagePut(std::nullopt), false,
       Failure{UploadFailure::retryable(), "no_response"}},
      // A storage 403 is the presigned address expiring, not the account: retry it.
      {"storage 403", UploadAttemptError::storagePut(403), false, Failure{UploadFailure::retryable(), "upload_http_403"}},
      {"storage 500 while cancelled", UploadAttemptError::storagePut(500), true,
       Failure{UploadFailure::retryable(), "upload_http_500"}},
      {"api too long", UploadAttemptError::api("recording_too_long", 400), false,
       Failure{UploadFailure::tooLong(), "recording_too_long"}},
      {"api 401", UploadAttemptError::api("unauthorized", 401), false, Failure{UploadFailure::authRequired(), "unauthorized"}},
      {"in-progress", UploadAttemptError::api("recording_in_progress", 409), false,
       Failure{UploadFailure::retryable(), "recording_in_progress"}},
      {"transport error", UploadAttemptError::other(), false, Failure{UploadFailure::retryable(), "no_response"}},
      {"transport error while cancelled", UploadAttemptError::other(), true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UploadErrorClassifier::classifyAttempt(c.error, c.taskCancelled), c.expected);
  }
}

}  // namespace
