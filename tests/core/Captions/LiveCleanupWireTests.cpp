/*
 * Pins the JSON exchanged for a live caption cleanup, from the outgoing chunk to the cleaned
 * paragraphs. A request built by the local helper goes through requestBody to a JSON tree and then
 * through serialize, which is where unencodable numbers surface. In the other direction
 * decodeBytes turns reply bytes into a response whose speakers are still plain strings, and
 * paragraphs() then maps, trims and filters them. The last tests cover the character count of a
 * chunk and the text form of CleanupSource.
 */
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Wire/JsonCodec.h"
#include "KVZCore/Captions/CleanupSource.h"
#include "KVZCore/Captions/LiveCleanupResponse.h"
#include "KVZCore/Captions/LiveCleanupWire.h"

namespace {

using kvz::Json;
using kvz::CaptionSpeaker;
using kvz::LiveCleanupRequest;

// The first line starts at 0.0 and the second has no start, so one chunk exercises both the
// present and the omitted startSec key.
LiveCleanupRequest request(std::optional<std::string> previousSummary) {
  return {"5F0C6A9E-1B2C-4D3E-8F90-A1B2C3D4E5F6",
          3,
          "ko-KR",
          {{CaptionSpeaker::me, "안녕하세요", 0.0}, {CaptionSpeaker::farSide, "네", std::nullopt}},
          std::move(previousSummary)};
}

TEST(LiveCleanupWire, RequestBodyCarriesTheChunkWithOptionalKeysOnlyWhenSet) {
  const Json body = kvz::LiveCleanupWire::requestBody(request(std::nullopt));
  const Json expected = Json::parse(R"({
    "sessionId": "5F0C6A9E-1B2C-4D3E-8F90-A1B2C3D4E5F6", "seq": 3, "locale": "ko-KR",
    "lines": [{"speaker": "me", "text": "안녕하세요", "startSec": 0.0}, {"speaker": "far", "text": "네"}]})");
  EXPECT_EQ(body, expected);
  // Zero is a real start time and must still be sent; a truthiness check on the value would
  // wrongly drop the key.
  EXPECT_TRUE(body["lines"][0]["startSec"].is_number());

  // An empty summary counts as none: the key is left out instead of being sent as an empty string.
  EXPECT_FALSE(kvz::LiveCleanupWire::requestBody(request("")).contains("previousSummary"));
  EXPECT_EQ(kvz::LiveCleanupWire::requestBody(request("지난 요약")).at("previousSummary"), "지난 요약");
  EXPECT_EQ(kvz::LiveCleanupWire::speakerCode(CaptionSpeaker::farSide), "far");
}

// requestBody accepts NaN and does not throw; the error appears in serialize, because JSON has no
// form for it. Callers therefore have to handle JsonEncodeError at that later step.
TEST(LiveCleanupWire, ANonFiniteStartFailsWhenTheBodyIsSerialised) {
  auto chunk = request(std::nullopt);
  chunk.lines[0].startSec = std::nan("");
  const Json body = kvz::LiveCleanupWire::requestBody(chunk);
  EXPECT_THROW(kvz::json::serialize(body), kvz::JsonEncodeError);
}

TEST(LiveCleanupResponse, DecodesAllOrNothing) {
  struct Case {
    const char* json;
    bool decodes;
  };
  // Both paragraphs and summary are required, though either may be empty. The model and usage keys
  // may be missing or null, but a usage that is present must be an object with both counts as
  // whole numbers, so 1.5 or [] fails the entire reply. Unknown keys are ignored.
  const std::vector<Case> cases = {
      {R"({"paragraphs":[],"summary":""})", true},
      {R"({"paragraphs":[{"speaker":"ME","text":" x "}],"summary":"s","model":null,"usage":null,"extra":1})", true},
      {R"({"paragraphs":[],"summary":"s","usage":{"inputTokens":1,"outputTokens":2}})", true},
      {R"({"paragraphs":[]})", false},
      {R"({"summary":"s"})", false},
      {R"({"paragraphs":[{"speaker":"me"}],"summary":"s"})", false},
      {R"({"paragraphs":[],"summary":"s","usage":{"inputTokens":1}})", false},
      {R"({"paragraphs":[],"summary":7})", false},
      {R"({"paragraphs":[],"summary":"s","usage":{"inputTokens":1.5,"outputTokens":2}})", false},
      {R"({"paragraphs":[],"summary":"s","usage":[]})", false},
      {R"({"paragraphs":[],"summary":"s","usage":null})", true},
  };
  for (const Case& c : cases) {
    if (c.decodes) {
      EXPECT_NO_THROW(kvz::wire::decodeBytes<kvz::LiveCleanupResponse>(c.json)) << c.json;
    } else {
      EXPECT_THROW(kvz::wire::decodeBytes<kvz::LiveCleanupResponse>(c.json), kvz::JsonDecodeError) << c.json;
    }
  }
  const auto decoded = kvz::wire::decodeBytes<kvz::LiveCleanupResponse>(
      R"({"paragraphs":[{"speaker":"far","text":"t"}],"summary":"s","usage":{"inputTokens":1,"outputTokens":2}})");
  // Stops the test here when the list is empty, since indexing [0] below would be undefined.
  ASSERT_EQ(decoded.paragraphs.size(), 1u);
  EXPECT_EQ(decoded.paragraphs[0].speaker, "far");
  ASSERT_TRUE(decoded.usage);
  EXPECT_EQ(decoded.usage->outputTokens, 2);
  EXPECT_FALSE(decoded.model);
}

// Trimming covers the ideographic space U+3000 as well as ASCII blanks. The enumerator name
// "farSide" is no wire code, so it maps to nothing.
TEST(LiveCleanupWire, SpeakerFromCodeIsTrimmedAndCaseless) {
  const std::vector<std::pair<std::string, std::optional<CaptionSpeaker>>> cases = {
      {" ME ", CaptionSpeaker::me}, {"Far\n", CaptionSpeaker::farSide}, {"\u3000far", CaptionSpeaker::farSide},
      {"farSide", std::nullopt},       {"x", std::nullopt},                     {"", std::nullopt},
  };
  for (const auto& [code, speaker] : cases) EXPECT_EQ(kvz::LiveCleanupWire::speaker(code), speaker) << code;
}

// Six paragraphs go in and two come out, in their original order. Unknown or empty speakers are
// dropped, and so is a known speaker whose text is blank after trimming.
TEST(LiveCleanupWire, ParagraphsKeepKnownSpeakersWithTextTrimmed) {
  kvz::LiveCleanupResponse response;
  response.paragraphs = {{" ME ", "  첫 문단 \n"}, {"farSide", "버림"}, {"far", " \u3000\n"}, {"", "버림"},
                         {"FAR", "둘째"},          {"who", "버림"}};
  response.summary = "  요약은 그대로  ";
  const std::vector<kvz::LiveCleanupWire::ParsedParagraph> expected = {{CaptionSpeaker::me, "첫 문단"},
                                                                          {CaptionSpeaker::farSide, "둘째"}};
  EXPECT_EQ(kvz::LiveCleanupWire::paragraphs(response), expected);
  // Reading the paragraphs leaves the response untouched, so the summary keeps its outer spaces.
  EXPECT_EQ(response.summary, "  요약은 그대로  ");
}

TEST(LiveCleanupRequest, CountsUserPerceivedCharacters) {
  LiveCleanupRequest chunk = request(std::nullopt);
  // A thumbs-up with a skin tone (two code points) and 한 as three conjoining jamo.
  chunk.lines = {{CaptionSpeaker::me, "\U0001F44D\U0001F3FD", std::nullopt},
                 {CaptionSpeaker::farSide, "\u1112\u1161\u11AB", std::nullopt}};
  // Each line is one visible character, giving 1 + 1 = 2; counting code points would give 2 + 3 =
  // 5.
  EXPECT_EQ(chunk.characterCount(), 2u);
  chunk.lines.clear();
  EXPECT_EQ(chunk.characterCount(), 0u);
}

// Raw values match case exactly, unlike speaker codes: "OnDevice" throws. The order returned by
// allCases is part of the check.
TEST(CleanupSource, TravelsAsItsRawValue) {
  EXPECT_EQ(kvz::rawValue(kvz::CleanupSource::server), "server");
  EXPECT_EQ(kvz::rawValue(kvz::CleanupSource::onDevice), "onDevice");
  EXPECT_EQ(kvz::allCases<kvz::CleanupSource>(),
            (std::array{kvz::CleanupSource::server, kvz::CleanupSource::onDevice}));
  EXPECT_EQ(kvz::wire::decode<kvz::CleanupSource>(Json("onDevice")), kvz::CleanupSource::onDevice);
  EXPECT_THROW(kvz::wire::decode<kvz::CleanupSource>(Json("OnDevice")), kvz::JsonDecodeError);
  EXPECT_EQ(kvz::wire::encode(kvz::CleanupSource::server), Json("server"));
}

}  // namespace
