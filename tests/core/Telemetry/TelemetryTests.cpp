/*
 * Checks the filters that telemetry data passes through: which properties and error codes may be
 * reported, how a user id becomes an anonymous one, and how identifiers and URLs are recognised
 * and scrubbed. The calls are static and keep no state between tests. Short rules are tabled here,
 * while the identifier and URL cases are read from JSON fixtures.
 */
#include <string>

#include <gtest/gtest.h>

#include "FixtureFile.h"
#include "KVZCore/Telemetry/Telemetry.h"

using kvz::Telemetry;
using kvz::Json;

namespace {

std::string repeated(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(Telemetry, PropertiesNeedAKnownKeyAndAShortSingleLineValue) {
  struct Case {
    std::string key;
    std::string value;
    bool allowed;
  };
  // The limit of 64 counts user-perceived characters, not bytes: 64 Hangul syllables take 192
  // bytes and still pass. Keys match by exact case, so "Source" fails where "source" passes. An
  // empty value is fine under a known key, but an empty key is not.
  const Case cases[] = {
      {"error_code", repeated("x", 64), true},
      {"error_code", repeated("x", 65), false},
      {"error_code", repeated("e\u0301", 64), true},  // 128 code points, 64 characters
      {"error_code", repeated("\xea\xb0\x80", 64), true},
      {"error_code", "two\nlines", false},
      {"error_code", "\n", false},
      {"error_code", "", true},
      {"email", "a", false},
      {"Source", "menu", false},
      {"source", "menu", true},
      {"duration_min", "12", true},
      {"meeting_type", "weekly", true},
      {"platform", "linux", true},
      {"trigger", "calendar", true},
      {"starter", "true", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    EXPECT_EQ(Telemetry::isAllowedProperty(c.key, c.value), c.allowed);
  }
}

TEST(Telemetry, ExpectedAndClientCodesAreNotReported) {
  // Fixes the size of the list, so adding or removing an expected code means changing this number
  // too.
  EXPECT_EQ(Telemetry::expectedErrorCodes().size(), 10u);
  for (const auto& code : Telemetry::expectedErrorCodes()) {
    EXPECT_FALSE(Telemetry::isReportableErrorCode(code)) << code;
  }
  // Codes are reported unless they match exactly: other case, a trailing space and the empty
  // string all count as reportable.
  const std::pair<const char*, bool> cases[] = {
      {"not_found", false}, {"payment_required", false}, {"offline", false},   {"cancelled", false},
      {"no_response", false}, {"internal", true},        {"http_503", true},  {"", true},
      {"Not_found", true},  {"not_found ", true},        {"timeout", true},
  };
  for (const auto& [code, reportable] : cases) {
    EXPECT_EQ(Telemetry::isReportableErrorCode(code), reportable) << '"' << code << '"';
  }
}

// Sixteen hex digits are the first 8 of the digest's 32 bytes.
TEST(Telemetry, AnonymousIdIsTheHeadOfAnUnsaltedSha256) {
  EXPECT_EQ(Telemetry::anonymousID(""), "e3b0c44298fc1c14");  // SHA-256 of zero bytes
  EXPECT_EQ(Telemetry::anonymousID("abc"), "ba7816bf8f01cfea");  // FIPS 180-4 example
  EXPECT_EQ(Telemetry::anonymousID("user-42"), Telemetry::anonymousID("user-42"));
  // Composed and decomposed forms are different bytes, so different ids.
  EXPECT_NE(Telemetry::anonymousID("\xc3\xa9"), Telemetry::anonymousID("e\xcc\x81"));
  // Text outside ASCII must still give a lowercase hex id of the same length.
  const std::string id = Telemetry::anonymousID("\xed\x95\x9c\xea\xb8\x80 text");
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Telemetry, IdentifierSegmentsFollowTheirShapes) {
  for (const Json& c : kvz::testing::fixtureJson("telemetry/identifier-segments.json")) {
    const std::string segment = c["segment"];
    EXPECT_EQ(Telemetry::looksLikeIdentifier(segment), c["identifier"].get<bool>()) << segment;
  }
}

TEST(Telemetry, ScrubbedUrlsKeepNoQueryCredentialsOrIds) {
  for (const Json& c : kvz::testing::fixtureJson("telemetry/scrubbed-urls.json")) {
    SCOPED_TRACE(c["why"].get<std::string>());
    // Compares the whole result, so a leftover piece of the URL fails the case just as a lost one
    // does.
    EXPECT_EQ(Telemetry::scrubbedURL(c["url"].get<std::string>()), c["scrubbed"].get<std::string>());
  }
}

TEST(Telemetry, EnvironmentLabel) {
  EXPECT_EQ(Telemetry::environmentLabel(true), "development");
  EXPECT_EQ(Telemetry::environmentLabel(false), "production");
}

}  // namespace
