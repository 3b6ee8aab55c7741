/*
 * Checks the JSON layer the wire models stand on. Text is parsed, a JsonObjectReader is wrapped
 * around the value, and typed getters return the member or throw JsonDecodeError with its key
 * path, which grows from the path given to the reader. The last test goes the other way: number
 * and serialize must throw JsonEncodeError rather than write a value JSON cannot hold.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "KVZCore/Wire/JsonCodec.h"

using kvz::Json;
using kvz::JsonDecodeError;
using kvz::JsonEncodeError;
using kvz::JsonObjectReader;

namespace {

// expected counts only when ok is true; failing rows just fill it with 0.
struct IntegerCase {
  const char* json;
  bool ok;
  std::int64_t expected;
};

TEST(JsonCodec, IntegersTakeIntegralNumbersOnly) {
  const IntegerCase cases[] = {
      {R"({"n":2})", true, 2},
      {R"({"n":2.0})", true, 2},
      {R"({"n":-7})", true, -7},
      {R"({"n":9223372036854775807})", true, std::numeric_limits<std::int64_t>::max()},
      {R"({"n":9223372036854775808})", false, 0},
      {R"({"n":1e300})", false, 0},
      {R"({"n":2.5})", false, 0},
      {R"({"n":true})", false, 0},
      {R"({"n":"2"})", false, 0},
      {R"({"n":null})", false, 0},
      {R"({})", false, 0},
  };
  // The largest row must come back exact, so integers cannot pass through a double, which would
  // round 9223372036854775807 up by one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json value = kvz::json::parse(c.json);
    JsonObjectReader reader(value, "root");
    if (c.ok) {
      EXPECT_EQ(reader.integer("n"), c.expected);
    } else {
      // EXPECT_THROW would not expose the key path. ADD_FAILURE lets the remaining rows run.
      try {
        reader.integer("n");
        ADD_FAILURE() << "decoded";
      } catch (const JsonDecodeError& e) {
        EXPECT_EQ(e.keyPath(), "root.n");
      }
    }
  }
}

TEST(JsonCodec, BooleansAndNumbersNeverStandInForEachOther) {
  const Json value = kvz::json::parse(R"({"b":1,"d":false,"ok":true,"x":30})");
  JsonObjectReader reader(value);
  EXPECT_THROW(reader.boolean("b"), JsonDecodeError);
  EXPECT_THROW(reader.number("d"), JsonDecodeError);
  EXPECT_TRUE(reader.boolean("ok"));
  EXPECT_DOUBLE_EQ(reader.number("x"), 30.0);
}

TEST(JsonCodec, NullAndMissingOptionalsReadAsAbsentButRequiredFails) {
  const Json value = kvz::json::parse(R"({"a":null,"s":"t"})");
  JsonObjectReader reader(value);
  EXPECT_FALSE(reader.optionalString("a").has_value());
  EXPECT_FALSE(reader.optionalString("missing").has_value());
  EXPECT_EQ(reader.optionalString("s"), "t");
  EXPECT_THROW(reader.string("a"), JsonDecodeError);
  EXPECT_THROW(reader.optionalNumber("s"), JsonDecodeError);
}

TEST(JsonCodec, ArrayElementErrorsNameTheirPath) {
  const Json value = kvz::json::parse(R"({"items":[{"i":1},{"i":2.5}]})");
  JsonObjectReader reader(value);
  try {
    // The callback receives each element with its path, here "items[1]", and passing it to the
    // nested reader is what puts the prefix before ".i".
    reader.array("items", [](const Json& e, const std::string& path) { return JsonObjectReader(e, path).integer("i"); });
    FAIL() << "decoded";
  } catch (const JsonDecodeError& e) {
    EXPECT_EQ(e.keyPath(), "items[1].i");
  }
}

TEST(JsonCodec, BadBytesAreADecodeError) {
  EXPECT_THROW(kvz::json::parse("{\"a\":"), JsonDecodeError);
  EXPECT_THROW(kvz::json::parse(""), JsonDecodeError);
  EXPECT_THROW(JsonObjectReader(kvz::json::parse("[1]")), JsonDecodeError);
}

TEST(JsonCodec, EncodingRefusesNonFiniteNumbersAndBadUtf8) {
  EXPECT_THROW(kvz::json::number(std::nan(""), "x"), JsonEncodeError);
  EXPECT_THROW(kvz::json::number(INFINITY, "x"), JsonEncodeError);
  Json value = {{"a", {{"b", 1.0}}}};
  value["a"]["b"] = std::numeric_limits<double>::quiet_NaN();
  try {
    kvz::json::serialize(value);
    FAIL() << "serialised NaN";
  } catch (const JsonEncodeError& e) {
    EXPECT_EQ(e.keyPath(), "a.b");
  }
  EXPECT_THROW(kvz::json::serialize(Json("\xff\xfe")), JsonEncodeError);
  // Keys are written in sorted order, whatever order they were inserted in.
  EXPECT_EQ(kvz::json::serialize(Json{{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})");
}

}  // namespace
