/*
 * Decides which queued uploads to send, skip or delete, and how to resume one that was
 * interrupted. A policy judges a single manifest by owner, age and last failure; the queue plan
 * applies such judgements to a list and puts the due items in order. The resume planner then
 * combines a manifest with the server's answer about its recording. Time, user and server answer
 * are passed in as plain arguments, so the tests need no clock, account or network.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Upload/PendingUploadPolicy.h"
#include "KVZCore/Upload/ResumePlanner.h"
#include "KVZCore/Upload/UploadQueuePlan.h"

using kvz::PendingUploadDisposition;
using kvz::PendingUploadManifest;
using kvz::PendingUploadPolicy;
using kvz::RecordingStatus;
using kvz::ResumeAction;
using kvz::ResumePlanner;
using kvz::ServerRecordingLookup;
using kvz::UploadQueuePlan;

namespace {

// A fixed current time in seconds, so that ages are exact and do not depend on when the tests run.
constexpr double kNow = 1'800'000'000;

// Builds a manifest whose file name follows from the id, so forced names can be written as
// "pending-<id>.m4a". The owner defaults to "me"; passing nullopt makes the item ownerless.
PendingUploadManifest item(const std::string& id, double createdAt, std::optional<std::string> userId = "me",
                           std::optional<std::string> lastFailure = std::nullopt) {
  PendingUploadManifest m;
  m.fileName = "pending-" + id + ".m4a";
  m.source = "online";
  m.createdAt = createdAt;
  m.userId = std::move(userId);
  m.lastFailure = std::move(lastFailure);
  return m;
}

std::vector<std::string> names(const std::vector<PendingUploadManifest>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.fileName);
  return out;
}

// An empty user id counts as signed out, just like a missing one. Neither forcing a name nor being
// ownerless gets around this. Item "c" belongs to someone else and is 1,800,000,000 seconds old,
// far past the limit, yet it is not expired while nobody is signed in.
TEST(UploadPolicy, NobodySignedInTakesNothing) {
  const std::vector<PendingUploadManifest> pending = {item("a", 1), item("b", 2, std::nullopt),
                                                      item("c", 0, "other")};
  for (const std::optional<std::string>& user : {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(user ? "empty user id" : "no user id");
    EXPECT_TRUE(UploadQueuePlan::due(pending, {"pending-a.m4a"}, user, kNow).empty());
    EXPECT_TRUE(UploadQueuePlan::expired(pending, user, kNow).empty());
    for (const auto& m : pending) EXPECT_EQ(PendingUploadPolicy::disposition(m, user, kNow), PendingUploadDisposition::skip);
  }
}

// Known failures that may clear up later keep an item waiting, and so does having no failure.
// Texts that are not recognised stop automatic retries, including an empty string, other letter
// case and a trailing blank, so a new failure kind must be added to the policy before it is
// retried.
TEST(UploadPolicy, LastFailureDecidesWhetherAnItemWaits) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true},        {"retryable", true},       {"invalid_state", true},
      {"auth", true},              {"quota_exceeded", true},  {"workspace_past_due", true},
      {"too_long", false},         {"rejected", false},       {"something_new", false},
      {"", false},                 {"Retryable", false},      {"auth ", false},
  };
  for (const auto& [failure, waits] : cases) {
    SCOPED_TRACE(failure.value_or("<none>"));
    EXPECT_EQ(PendingUploadPolicy::waitsForRetry(failure), waits);
    const std::vector<PendingUploadManifest> pending = {item("a", 1, "me", failure)};
    EXPECT_EQ(UploadQueuePlan::due(pending, {}, "me", kNow).size(), waits ? 1u : 0u);
    // Forcing takes it whatever its failure.
    EXPECT_EQ(UploadQueuePlan::due(pending, {"pending-a.m4a"}, "me", kNow).size(), 1u);
  }
}

// Forcing overrides the failure and the age order, but not ownership. forcedNew is rejected and
// has the latest time, 400, yet comes first; forcedOther is forced and oldest, yet left out
// because it is someone else's. The rest sort by creation time, and tie1 and tie2, both at 300,
// stay in the order given.
TEST(UploadPolicy, DueListTakesOwnAndOwnerlessItemsForcedFirstThenOldest) {
  const std::vector<PendingUploadManifest> pending = {
      item("old", 100),
      item("other", 50, "someone-else"),
      item("ownerless", 200, std::nullopt),
      item("tie1", 300),
      item("tie2", 300),
      item("forcedNew", 400, "me", "rejected"),
      item("forcedOther", 10, "someone-else", "rejected"),
  };
  const UploadQueuePlan::ForcedNames forced = {"pending-forcedNew.m4a", "pending-forcedOther.m4a"};
  EXPECT_EQ(names(UploadQueuePlan::due(pending, forced, "me", kNow)),
            (std::vector<std::string>{"pending-forcedNew.m4a", "pending-old.m4a", "pending-ownerless.m4a",
                                      "pending-tie1.m4a", "pending-tie2.m4a"}));
  // User ids compare exactly.
  EXPECT_EQ(names(UploadQueuePlan::due(pending, {}, "Me", kNow)), (std::vector<std::string>{"pending-ownerless.m4a"}));
}

TEST(UploadPolicy, AnotherAccountsItemsExpireAfterThirtyDaysStrictly) {
  struct Case {
    const char* name;
    PendingUploadManifest manifest;
    PendingUploadDisposition disposition;
  };
  const double max = PendingUploadPolicy::maxAge;
  // 30 days times 86,400 seconds is 2,592,000. The rows below are computed from this limit, so the
  // test stops here if it changes.
  ASSERT_EQ(max, 2'592'000.0);
  // The limit itself is still kept: an age of exactly 2,592,000 seconds is skipped and 2,592,001
  // expires. Own and ownerless items have no age limit.
  const Case cases[] = {
      {"other, exactly 30 days", item("a", kNow - max, "other"), PendingUploadDisposition::skip},
      {"other, one second older", item("b", kNow - max - 1, "other"), PendingUploadDisposition::expire},
      {"other, fresh", item("c", kNow - 10, "other"), PendingUploadDisposition::skip},
      {"own, a year old", item("d", kNow - 365 * 86400.0, "me"), PendingUploadDisposition::upload},
      {"ownerless, a year old", item("e", kNow - 365 * 86400.0, std::nullopt), PendingUploadDisposition::upload},
  };
  std::vector<PendingUploadManifest> pending;
  std::vector<std::string> expectedExpired;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PendingUploadPolicy::disposition(c.manifest, "me", kNow), c.disposition);
    pending.push_back(c.manifest);
    // Collects the expected names from the same table, so the single-item policy and the list
    // function are held to the same answer.
    if (c.disposition == PendingUploadDisposition::expire) expectedExpired.push_back(c.manifest.fileName);
  }
  EXPECT_EQ(names(UploadQueuePlan::expired(pending, "me", kNow)), expectedExpired);
}

// The result follows the input, not age or name: "z" with time 5 stays ahead of "a" with time 1.
// The user's own "m" is equally ancient but does not expire.
TEST(UploadPolicy, ExpiredKeepsPendingOrder) {
  const std::vector<PendingUploadManifest> pending = {item("z", 5, "x"), item("a", 1, "y"), item("m", 9, "me")};
  EXPECT_EQ(names(UploadQueuePlan::expired(pending, "me", kNow)),
            (std::vector<std::string>{"pending-z.m4a", "pending-a.m4a"}));
}

TEST(ResumePlanner, PlanTable) {
  struct Case {
    const char* name;
    bool hasRecordingId;
    bool uploadDone;
    std::optional<ServerRecordingLookup> lookup;
    ResumeAction expected;
  };
  const auto status = [](RecordingStatus s) { return std::optional(ServerRecordingLookup::status(s)); };
  // Without a recording id the server's answer is ignored, so even "processing" leads to a new
  // recording. With an id, no answer, not found, failed and cancelled also start anew, while
  // processing and done are adopted as they are. For an uploading recording uploadDone decides:
  // false sends the audio again before completing, true goes straight to completion.
  const Case cases[] = {
      {"no recording id", false, true, status(RecordingStatus::processing), ResumeAction::createNew},
      {"no answer", true, true, std::nullopt, ResumeAction::createNew},
      {"not found", true, true, ServerRecordingLookup::notFound(), ResumeAction::createNew},
      {"processing", true, false, status(RecordingStatus::processing), ResumeAction::adopt},
      {"done", true, false, status(RecordingStatus::done), ResumeAction::adopt},
      {"failed", true, true, status(RecordingStatus::failed), ResumeAction::createNew},
      {"cancelled", true, true, status(RecordingStatus::cancelled), ResumeAction::createNew},
      {"uploading, audio not stored", true, false, status(RecordingStatus::uploading), ResumeAction::uploadThenComplete},
      {"uploading, audio stored", true, true, status(RecordingStatus::uploading), ResumeAction::complete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingUploadManifest m = item("a", 1);
    if (c.hasRecordingId) m.recordingId = "r-1";
    m.uploadDone = c.uploadDone;
    EXPECT_EQ(ResumePlanner::plan(m, c.lookup), c.expected);
  }
  // Lookups differ by kind and, when both carry a status, by that status.
  EXPECT_NE(ServerRecordingLookup::notFound(), ServerRecordingLookup::status(RecordingStatus::done));
  EXPECT_NE(ServerRecordingLookup::status(RecordingStatus::failed), ServerRecordingLookup::status(RecordingStatus::done));
}

}  // namespace
