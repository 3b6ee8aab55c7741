/*
 * Checks the pieces that let a browser extension talk to this program over length-prefixed
 * messages. Incoming lengths are range-checked, bodies must be complete JSON objects, and an
 * accepted body is flattened to one line for the spool. Extension ids are validated and converted
 * to and from origins, and the host manifest lists the origins of the valid ids. The cases centre
 * on boundaries and on malformed input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVZCore/Meet/MeetExtensionId.h"
#include "KVZCore/Meet/MeetHostManifest.h"
#include "KVZCore/Meet/MeetNativeFrame.h"
#include "KVZCore/Wire/JsonCodec.h"

using kvz::MeetExtensionId;
using kvz::MeetHostManifest;
using kvz::MeetNativeFrame;

namespace {

using namespace std::string_literals;

TEST(MeetNativeFrame, LengthsFromOneByteToOneMebibyteAreAccepted) {
  EXPECT_FALSE(MeetNativeFrame::isAcceptedLength(0));
  EXPECT_TRUE(MeetNativeFrame::isAcceptedLength(1));
  EXPECT_TRUE(MeetNativeFrame::isAcceptedLength(1048576));
  EXPECT_FALSE(MeetNativeFrame::isAcceptedLength(1048577));
  EXPECT_FALSE(MeetNativeFrame::isAcceptedLength(0xFFFFFFFFu));
  // The third byte counts units of 65536, so 0x10 gives 16 × 65536 = 1048576.
  EXPECT_EQ(MeetNativeFrame::decodeLength({0x00, 0x00, 0x10, 0x00}), 1048576u);  // little-endian host
  const std::string ack = MeetNativeFrame::ackFrame();
  ASSERT_EQ(ack.size(), 4u + 20u);
  EXPECT_EQ(ack.substr(4), R"({"type":"ack","v":1})");
  // 0x14 is 20, the size of the body without the prefix. The explicit length 4 is needed because
  // the literal holds NUL bytes, at which a plain C string would end.
  EXPECT_EQ(ack.substr(0, 4), std::string("\x14\0\0\0", 4));
}

TEST(MeetNativeFrame, OnlyCompleteJsonObjectsAreSpooled) {
  struct Case {
    std::string body;
    bool object;
  };
  // Rows with an embedded NUL use the s suffix, which keeps the full length of the literal.
  // Without it the text would be cut at the NUL and the row would test something else.
  const Case cases[] = {
      {R"({"a":1})", true},
      {" \r\n\t{ \"a\" : [1, 2] }\n", true},
      {"{}", true},
      {R"([{"a":1}])", false},
      {R"("text")", false},
      {"42", false},
      {"null", false},
      {"not json", false},
      {R"({"a":1)", false},
      {R"({"a":1} {"b":2})", false},
      {"{\"a\":\"\xFF\"}", false},            // invalid UTF-8
      {"{\"a\":\"line\nbreak\"}", false},      // a raw line feed inside a string is not JSON
      {"\xEF\xBB\xBF{}", false},
      // The JSON reader stops at a NUL byte: whatever follows one must not slip through unseen.
      {"{\"a\":1}\0 junk \xFF"s, false},
      {"{\"a\":1}\0"s, false},
      {"{\"a\":1} \0 "s, false},
      {"\0{\"a\":1}"s, false},
      {"{\"a\":\"x\0y\"}"s, false},
      {"{\"a\":1} junk", false},
      {"{\"a\":1} \xFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(MeetNativeFrame::isJsonObject(c.body), c.object);
  }
  // Recursing once per level over 500000 nested arrays could exhaust the stack, so the check has
  // to cope with depth that the input chooses.
  const std::string deep = "{\"p\":" + std::string(500000, '[') + std::string(500000, ']') + "}";
  EXPECT_TRUE(MeetNativeFrame::isJsonObject(deep));
}

TEST(MeetNativeFrame, APrettyPrintedObjectBecomesOneLineThatStillParsesTheSame) {
  // The body holds raw line breaks between tokens, and a backslash-n escape inside the name. Only
  // the raw ones may change, each replaced by a single byte, so the size stays equal and the name
  // still parses to the same text.
  const std::string body = "{\r\n  \"v\": 1,\n  \"name\": \"A\\nB\"\n}";
  const std::string line = MeetNativeFrame::spoolLine(body);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_EQ(kvz::json::parse(line), kvz::json::parse(body));
  EXPECT_EQ(line.size(), body.size());
}

// The rejected ids each miss one rule: a final q, upper case, 31 letters, 33 letters, and nothing
// at all.
TEST(MeetExtensionId, OnlyThirtyTwoLettersAToP) {
  EXPECT_TRUE(MeetExtensionId::isValid("abcdefghijklmnopabcdefghijklmnop"));
  EXPECT_FALSE(MeetExtensionId::isValid("abcdefghijklmnopabcdefghijklmnoq"));
  EXPECT_FALSE(MeetExtensionId::isValid("ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP"));
  EXPECT_FALSE(MeetExtensionId::isValid("abcdefghijklmnopabcdefghijklmno"));
  EXPECT_FALSE(MeetExtensionId::isValid("abcdefghijklmnopabcdefghijklmnopa"));
  EXPECT_FALSE(MeetExtensionId::isValid(""));
  const std::string id = "abcdefghijklmnopabcdefghijklmnop";
  EXPECT_EQ(MeetExtensionId::origin(id), "chrome-extension://" + id + "/");
  // The closing slash is optional when reading an origin back, but anything beyond that one slash
  // is refused.
  EXPECT_EQ(MeetExtensionId::idOfOrigin("chrome-extension://" + id + "/"), id);
  EXPECT_EQ(MeetExtensionId::idOfOrigin("chrome-extension://" + id), id);
  EXPECT_EQ(MeetExtensionId::idOfOrigin("chrome-extension://" + id + "/x"), std::nullopt);
  EXPECT_EQ(MeetExtensionId::idOfOrigin("chrome-extension://" + id + "//"), std::nullopt);
  EXPECT_EQ(MeetExtensionId::idOfOrigin("moz-extension://" + id + "/"), std::nullopt);
  EXPECT_EQ(MeetExtensionId::idOfOrigin("chrome-extension://"), std::nullopt);
}

TEST(MeetHostManifest, FiveKeysSortedValidOriginsAndStableBytes) {
  const std::string store = "pbhcmodfangjkielpbhcmodfangjkiel";
  const std::string dev = "kcgpabmhelnfoidjkcgpabmhelnfoidj";
  // The list holds a duplicate and a malformed id. Both are dropped without failing the call, so
  // five entries give three origins, sorted by id.
  const auto text = MeetHostManifest::text("/opt/welm/bin/welm", {store, dev, store, "bad id", "abcdefghijklmnopabcdefghijklmnop"});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "{\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://abcdefghijklmnopabcdefghijklmnop/\",\n"
            "    \"chrome-extension://kcgpabmhelnfoidjkcgpabmhelnfoidj/\",\n"
            "    \"chrome-extension://pbhcmodfangjkielpbhcmodfangjkiel/\"\n"
            "  ],\n"
            "  \"description\": \"웰름(Welm) Meet 참석자 이름 연결\",\n"
            "  \"name\": \"co.quorvanelab.welm\",\n"
            "  \"path\": \"/opt/welm/bin/welm\",\n"
            "  \"type\": \"stdio\"\n"
            "}\n");
  // Sorting makes the bytes independent of the order in which ids are passed.
  EXPECT_EQ(MeetHostManifest::text("/opt/welm/bin/welm", {dev, store}),
            MeetHostManifest::text("/opt/welm/bin/welm", {store, dev}));
  // A relative path is refused, as is one that is not valid UTF-8 and so has no JSON form.
  EXPECT_FALSE(MeetHostManifest::text("welm", {store}));
  EXPECT_FALSE(MeetHostManifest::text("/opt/\xFF/welm", {store}));
}

}  // namespace
