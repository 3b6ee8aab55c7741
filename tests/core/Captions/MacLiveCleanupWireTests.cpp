/*
 * Checks the MacLiveCleanup request and response types against the same wire shape that the
 * LiveCleanup tests use. A chunk from the local helper becomes a JSON tree in requestBody and
 * bytes in serialize, while replies are decoded straight from literal JSON.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "KVZCore/Wire/JsonCodec.h"
#include "KVZCore/Captions/MacLiveCleanupResponse.h"
#include "KVZCore/Captions/MacLiveCleanupWire.h"

namespace {

using kvz::Json;
using kvz::MacCaptionSpeaker;
using kvz::MacLiveCleanupRequest;

// One line has a start and the other has none, so a single body shows startSec both written and
// omitted.
MacLiveCleanupRequest request(std::optional<std::string> previousSummary) {
  return {"5F0C6A9E-1B2C-4D3E-8F90-A1B2C3D4E5F6",
          3,
          "ko-KR",
          {{MacCaptionSpeaker::me, "안녕하세요", 0.0}, {MacCaptionSpeaker::farSide, "네", std::nullopt}},
          std::move(previousSummary)};
}

TEST(MacLiveCleanupWire, RequestBodyCarriesTheChunkWithOptionalKeysOnlyWhenSet) {
  const Json body = kvz::MacLiveCleanupWire::requestBody(request(std::nullopt));
  const Json expected = Json::parse(R"({
    "sessionId": "5F0C6A9E-1B2C-4D3E-8F90-A1B2C3D4E5F6", "seq": 3, "locale": "ko-KR",
    "lines": [{"speaker": "me", "text": "안녕하세요", "startSec": 0.0}, {"speaker": "far", "text": "네"}]})");
  EXPECT_EQ(body, expected);
  // Guards the zero start: 0.0 must be written as a number and not treated as missing.
  EXPECT_TRUE(body["lines"][0]["startSec"].is_number());

  // Empty and missing summaries both leave the key out; text is sent unchanged.
  EXPECT_FALSE(kvz::MacLiveCleanupWire::requestBody(request("")).contains("previousSummary"));
  EXPECT_EQ(kvz::MacLiveCleanupWire::requestBody(request("지난 요약")).at("previousSummary"), "지난 요약");
  EXPECT_EQ(kvz::MacLiveCleanupWire::speakerCode(MacCaptionSpeaker::farSide), "far");
}

// Building the body succeeds with NaN inside, and the failure comes from serialize.
TEST(MacLiveCleanupWire, ANonFiniteStartFailsWhenTheBodyIsSerialised) {
  auto chunk = request(std::nullopt);
  chunk.lines[0].startSec = std::nan("");
  const Json body = kvz::MacLiveCleanupWire::requestBody(chunk);
  EXPECT_THROW(kvz::json::serialize(body), kvz::JsonEncodeError);
}

TEST(MacLiveCleanupResponse, DecodesAllOrNothing) {
  struct Case {
    const char* json;
    bool decodes;
  };
  // A missing required key, a paragraph without text, an incomplete usage or a summary of the
  // wrong type rejects the whole reply. Null model and usage count as absent, and the unknown key
  // "extra" is skipped.
  const std::vector<Case> cases = {
      {R"({"paragraphs":[],"summary":""})", true},
      {R"({"paragraphs":[{"speaker":"ME","text":" x "}],"summary":"s","model":null,"usage":null,"extra":1})", true},
      {R"({"paragraphs":[],"summary":"s","usage":{"inputTokens":1,"outputTokens":2}})", true},
      {R"({"paragraphs":[]})", false},
      {R"({"summary":"s"})", false},
      {R"({"paragraphs":[{"speaker":"me"}],"summary":"s"})", false},
      {R"({"paragraphs":[],"summary":"s","usage":{"inputTokens":1}})", false},
      {R"({"paragraphs":[],"summary":7})", false},
  };
  for (const Case& c : cases) {
    if (c.decodes) {
      EXPECT_NO_THROW(kvz::wire::decodeBytes<kvz::MacLiveCleanupResponse>(c.json)) << c.json;
    } else {
      EXPECT_THROW(kvz::wire::decodeBytes<kvz::MacLiveCleanupResponse>(c.json), kvz::JsonDecodeError) << c.json;
    }
  }
  const auto decoded = kvz::wire::decodeBytes<kvz::MacLiveCleanupResponse>(
      R"({"paragraphs":[{"speaker":"far","text":"t"}],"summary":"s","usage":{"inputTokens":1,"outputTokens":2}})");
  // The fatal form is needed because the next check indexes the list; the same holds for usage
  // before it is dereferenced.
  ASSERT_EQ(decoded.paragraphs.size(), 1u);
  EXPECT_EQ(decoded.paragraphs[0].speaker, "far");
  ASSERT_TRUE(decoded.usage);
  EXPECT_EQ(decoded.usage->outputTokens, 2);
  EXPECT_FALSE(decoded.model);
}

}  // namespace
