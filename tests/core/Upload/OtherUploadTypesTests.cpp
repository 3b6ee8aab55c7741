/*
 * Checks four small pieces of upload support that do not depend on each other here: growing retry
 * delays, the banner text for stuck uploads, the key that joins two names into one string, and the
 * manifest of a recording session. Each has its own test with local values. The key and the
 * manifest are also checked by a round trip, which for the key has a limit shown in its test.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Upload/Backoff.h"
#include "KVZCore/Upload/BackgroundTransferKey.h"
#include "KVZCore/Wire/JsonErrors.h"
#include "KVZCore/Upload/PendingUploadBanner.h"
#include "KVZCore/Wire/RecordingSessionManifest.h"

using kvz::BackgroundTransferKey;
using kvz::Backoff;
using kvz::PendingUploadBanner;
using kvz::RecordingSessionManifest;

namespace {

constexpr std::uint64_t kSecond = 1'000'000'000;

TEST(Backoff, GrowsGeometricallyUpToTheCap) {
  // The arguments are the first delay, the cap and the growth factor as a numerator and a
  // denominator. The sixth delay would be 32 seconds and is held at 30.
  Backoff backoff(1 * kSecond, 30 * kSecond, 2, 1);
  std::vector<std::uint64_t> seconds;
  for (int i = 0; i < 8; ++i) seconds.push_back(backoff.next() / kSecond);
  EXPECT_EQ(seconds, (std::vector<std::uint64_t>{1, 2, 4, 8, 16, 30, 30, 30}));

  // The first delay may exceed the cap; later ones never do. 3/2 truncates.
  Backoff above(50, 20, 3, 2);
  EXPECT_EQ(above.next(), 50u);
  EXPECT_EQ(above.next(), 20u);
  Backoff truncating(5, 100, 3, 2);
  EXPECT_EQ(truncating.next(), 5u);
  EXPECT_EQ(truncating.next(), 7u);
  // Growth starts from the delay already truncated: 7 * 3 / 2 gives 10, whereas 7.5 would have led
  // to 11.
  EXPECT_EQ(truncating.next(), 10u);
}

TEST(PendingUploadBanner, MostPressingReasonWins) {
  using Codes = std::vector<std::optional<std::string>>;
  // Absent codes are not counted, so the third row with three entries reports 2. Payment outranks
  // signing in, which outranks waiting for a connection; the request to check by hand appears only
  // if nothing else applies. The order of the codes does not matter for this: "auth" comes first
  // in its row and still loses to the payment reason. Counts are written without a thousands
  // separator.
  const std::pair<Codes, std::optional<std::string>> cases[] = {
      {{}, std::nullopt},
      {{std::nullopt, std::nullopt}, std::nullopt},
      {{std::nullopt, "too_long", "rejected"}, "올리지 못한 회의 2건 · 눌러서 확인해 주세요"},
      {{"auth", "workspace_past_due"}, "올리지 못한 회의 2건 · 결제하면 바로 올려요"},
      {{"quota_exceeded"}, "올리지 못한 회의 1건 · 결제하면 바로 올려요"},
      {{"auth", "retryable"}, "올리지 못한 회의 2건 · 다시 로그인하면 올려요"},
      {{"retryable"}, "올리지 못한 회의 1건 · 연결되면 자동으로 올려요"},
      {{"invalid_state", "rejected", "mystery"}, "올리지 못한 회의 3건 · 연결되면 자동으로 올려요"},
      {Codes(1234, std::optional<std::string>("rejected")), "올리지 못한 회의 1234건 · 눌러서 확인해 주세요"},
  };
  for (const auto& [codes, expected] : cases) {
    SCOPED_TRACE(expected.value_or("<none>"));
    EXPECT_EQ(PendingUploadBanner::text(codes), expected);
  }
}

TEST(BackgroundTransferKey, SplitsAtTheLastSeparator) {
  using Parts = std::optional<std::pair<std::string, std::string>>;
  // Both sides must be non-empty, or there is no result. When the last "|" is fused with an
  // accent, the split moves back to an earlier plain one.
  const std::pair<std::optional<std::string>, Parts> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"plain", std::nullopt},
      {"a|b", Parts({"a", "b"})},
      {"a|b|c", Parts({"a|b", "c"})},
      {"|a", std::nullopt},
      {"a|", std::nullopt},
      {"|", std::nullopt},
      {"세션|작업", Parts({"세션", "작업"})},
      // A "|" fused with a combining accent is one character, not a separator.
      {"a|b|\u0301c", Parts({"a", "b|\u0301c"})},
      {"a|\u0301c", std::nullopt},
  };
  for (const auto& [key, expected] : cases) {
    SCOPED_TRACE(key.value_or("<none>"));
    EXPECT_EQ(BackgroundTransferKey::split(key), expected);
  }
  EXPECT_EQ(BackgroundTransferKey::join("a|b", "c"), "a|b|c");
  EXPECT_EQ(BackgroundTransferKey::split(BackgroundTransferKey::join("a|b", "c")), Parts({"a|b", "c"}));
  // Joining does not escape the separator, so a "|" in the second part moves the split and the
  // original pair is lost. Only the first part may contain one.
  EXPECT_EQ(BackgroundTransferKey::split(BackgroundTransferKey::join("a", "b|c")), Parts({"a|b", "c"}));
}

TEST(RecordingSessionManifest, DecodesStrictlyAndListsAllSegments) {
  // The unknown key x is ignored and the missing userId becomes absent, while a missing segments
  // list below is an error.
  const auto m = kvz::wire::decodeBytes<RecordingSessionManifest>(
      R"({"sessionId":"s","startedAt":10,"source":"online","segments":["a","b"],"capturedSeconds":1.5,"x":1})");
  EXPECT_EQ(m.userId, std::nullopt);
  EXPECT_EQ(m.startedAt, 10.0);
  EXPECT_EQ(kvz::wire::decode<RecordingSessionManifest>(kvz::wire::encode(m)), m);
  EXPECT_FALSE(kvz::wire::encode(m).contains("userId"));
  EXPECT_THROW(kvz::wire::decodeBytes<RecordingSessionManifest>(
                   R"({"sessionId":"s","startedAt":10,"source":"online","capturedSeconds":1})"),
               kvz::JsonDecodeError);

  RecordingSessionManifest withCurrent = m;
  withCurrent.currentSegment = "b";
  // The current segment is already in the list, so it must not appear twice; a new one is added at
  // the end.
  EXPECT_EQ(withCurrent.allSegments(), (std::vector<std::string>{"a", "b"}));
  withCurrent.currentSegment = "c";
  EXPECT_EQ(withCurrent.allSegments(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(m.allSegments(), (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(withCurrent, m);
}

}  // namespace
