/*
 * Checks the two rules of live cleanup: what to do after a failed request, and whether a request
 * may be sent at all. Both are plain functions of their arguments, so the tests need no session or
 * network. The first is checked as a table of HTTP statuses, before and after the single retry.
 * The second starts from inputs that just pass and breaks one condition at a time.
 */
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Captions/LiveCleanupDecision.h"
#include "KVZCore/Captions/LiveCleanupPolicy.h"

namespace kvz {
// Readable failures.
void PrintTo(const LiveCleanupDecision& decision, std::ostream* out) {
  // GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the
  // namespace of the decision type. The flag is printed because two decisions with the same action
  // can differ in it alone.
  switch (decision.action()) {
    case LiveCleanupDecision::Action::keepRawCaptions:
      *out << "keepRawCaptions(stopTrying: " << (decision.stopTrying() ? "true" : "false") << ")";
      break;
    case LiveCleanupDecision::Action::retrySameSeq: *out << "retrySameSeq"; break;
    case LiveCleanupDecision::Action::fallbackOnDevice: *out << "fallbackOnDevice"; break;
  }
}
}  // namespace kvz

namespace {

using kvz::LiveCleanupDecision;
namespace policy = kvz::LiveCleanupPolicy;

TEST(LiveCleanupPolicy, DecisionTableByStatusBeforeAndAfterTheRetry) {
  const auto keepRaw = LiveCleanupDecision::keepRawCaptions(false);
  const auto stop = LiveCleanupDecision::keepRawCaptions(true);
  const auto retry = LiveCleanupDecision::retrySameSeq();
  const auto fallback = LiveCleanupDecision::fallbackOnDevice();
  struct Case {
    std::optional<int> status;
    LiveCleanupDecision first;
    LiveCleanupDecision afterRetry;
  };
  // No status, and 5xx other than 503, earn one retry and then the device. 402, 413, 429 and 503
  // go to the device at once, and 400, 401, 403 and 404 end the attempts for good. Everything else
  // keeps the raw captions for this chunk only; 499 and 600 mark the edges of the 5xx range.
  const std::vector<Case> cases = {
      {std::nullopt, retry, fallback},
      {400, stop, stop},         {401, stop, stop},         {403, stop, stop},         {404, stop, stop},
      {402, fallback, fallback}, {413, fallback, fallback}, {429, fallback, fallback}, {503, fallback, fallback},
      {500, retry, fallback},    {502, retry, fallback},    {504, retry, fallback},    {599, retry, fallback},
      {100, keepRaw, keepRaw},   {200, keepRaw, keepRaw},   {302, keepRaw, keepRaw},   {405, keepRaw, keepRaw},
      {499, keepRaw, keepRaw},   {600, keepRaw, keepRaw},   {0, keepRaw, keepRaw},     {-1, keepRaw, keepRaw},
  };
  for (const Case& c : cases) {
    const std::string status = c.status ? std::to_string(*c.status) : "none";
    // The last argument tells whether this chunk has already been retried. It matters only for
    // statuses that earn a retry.
    EXPECT_EQ(policy::decision(c.status, std::nullopt, false), c.first) << status;
    EXPECT_EQ(policy::decision(c.status, std::nullopt, true), c.afterRetry) << status;
  }
  // The error code never changes the decision.
  for (const char* code : {"no_response", "unreadable_response", "quota_exceeded", "on_device_unavailable"}) {
    // One status that retries and one that does not are tried with each code, so a code that
    // swayed either way would show.
    EXPECT_EQ(policy::decision(std::nullopt, std::string(code), false), retry) << code;
    EXPECT_EQ(policy::decision(405, std::string(code), false), keepRaw) << code;
  }
  // If equality ignored the stopTrying flag, the table above could not tell 401 from 405.
  EXPECT_NE(stop, keepRaw);
  EXPECT_FALSE(retry.stopTrying());
}

TEST(LiveCleanupPolicy, ShouldSendOnlyWhenEveryConditionHolds) {
  struct Inputs {
    bool isRecording = true;
    bool captionsEnabled = true;
    bool panelOpen = true;
    bool hasPendingLines = true;
    bool stopped = false;
    bool sending = false;
    // The defaults sit right on the limits: 90 seconds and 59 earlier calls still pass, while 89.9
    // seconds or 60 calls do not.
    double seconds = 90;
    std::int64_t serverCalls = 59;
  };
  const auto send = [](const Inputs& in) {
    return policy::shouldSend(in.isRecording, in.captionsEnabled, in.panelOpen, in.hasPendingLines, in.stopped,
                              in.sending, in.seconds, in.serverCalls);
  };
  EXPECT_TRUE(send(Inputs{}));  // 90 s and 59 calls pass
  struct Flip {
    const char* name;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*change)(Inputs&);
  };
  // NaN must block sending. Every ordered comparison with NaN is false, so a check written as
  // "seconds >= 90" refuses it, while one written as "not below 90" would let it through.
  const std::vector<Flip> flips = {
      {"not recording", [](Inputs& in) { in.isRecording = false; }},
      {"captions off", [](Inputs& in) { in.captionsEnabled = false; }},
      {"panel closed", [](Inputs& in) { in.panelOpen = false; }},
      {"nothing pending", [](Inputs& in) { in.hasPendingLines = false; }},
      {"stopped", [](Inputs& in) { in.stopped = true; }},
      {"sending", [](Inputs& in) { in.sending = true; }},
      {"89.9 s", [](Inputs& in) { in.seconds = 89.9; }},
      {"NaN s", [](Inputs& in) { in.seconds = std::nan(""); }},
      {"60 calls", [](Inputs& in) { in.serverCalls = 60; }},
  };
  for (const Flip& flip : flips) {
    // Fresh inputs for each flip keep the other conditions true, so a refusal can come only from
    // the one changed.
    Inputs in;
    flip.change(in);
    EXPECT_FALSE(send(in)) << flip.name;
  }
  // The wait has no upper limit, and a session without calls may send.
  Inputs fresh;
  fresh.seconds = 1e9;
  fresh.serverCalls = 0;
  EXPECT_TRUE(send(fresh));
}

}  // namespace
