/*
 * Wraps nlohmann::json so that input and output are checked strictly and errors carry a key path.
 * Text goes through parse into a value, which a JsonObjectReader then takes apart: find or require
 * picks the member, pathOf names it, and a json::read function checks its type before converting.
 * In the other direction, serialize checks the whole value before dumping it. The library's own
 * exceptions from parsing and dumping are turned into JsonDecodeError and JsonEncodeError.
 */
#include "KVZCore/Wire/JsonCodec.h"

#include <cmath>
#include <limits>

namespace kvz::json {

namespace {

std::string typeName(const Json& value) {
  return value.is_null() ? "null" : value.type_name();
}

[[noreturn]] void fail(std::string_view keyPath, const std::string& expected, const Json& found) {
  throw JsonDecodeError(std::string(keyPath), "expected " + expected + ", found " + typeName(found));
}

// Walks the value so that an encode error can name the path that holds the bad number.
void checkEncodable(const Json& value, const std::string& path) {
  if (value.is_number_float()) {
    if (!std::isfinite(value.get<double>())) throw JsonEncodeError(path, "number is not finite");
  } else if (value.is_object()) {
    // The path grows on the way down, so a NaN in {"a": [1, NaN]} is reported at "a[1]".
    for (const auto& [key, member] : value.items()) checkEncodable(member, childPath(path, key));
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) checkEncodable(value[i], elementPath(path, i));
  }
}

}  // namespace

Json parse(std::string_view bytes) {
  try {
    return Json::parse(bytes.begin(), bytes.end());
  } catch (const Json::exception& e) {
    throw JsonDecodeError({}, std::string("not valid JSON: ") + e.what());
  }
}

std::string serialize(const Json& value, bool pretty) {
  // Must run before the dump, which raises no error for a non-finite number.
  checkEncodable(value, {});
  try {
    // An indent of -1 gives compact output on one line. Invalid UTF-8 makes dump throw, and since
    // the place is not known then, the error below has an empty path.
    return value.dump(pretty ? 2 : -1);
  } catch (const Json::exception& e) {
    throw JsonEncodeError({}, std::string("cannot serialise: ") + e.what());
  }
}

Json number(double value, std::string_view keyPath) {
  if (!std::isfinite(value)) throw JsonEncodeError(std::string(keyPath), "number is not finite");
  return value;
}

std::string childPath(std::string_view parent, std::string_view key) {
  // Without this, a member of the top-level object would be named ".a" instead of "a".
  if (parent.empty()) return std::string(key);
  std::string out(parent);
  out += '.';
  out += key;
  return out;
}

std::string elementPath(std::string_view parent, std::size_t index) {
  return std::string(parent) + "[" + std::to_string(index) + "]";
}

std::string readString(const Json& value, std::string_view keyPath) {
  if (!value.is_string()) fail(keyPath, "a string", value);
  return value.get<std::string>();
}

double readNumber(const Json& value, std::string_view keyPath) {
  if (!value.is_number()) fail(keyPath, "a number", value);
  return value.get<double>();
}

std::int64_t readInteger(const Json& value, std::string_view keyPath) {
  // Has to come before the is_number_integer test, which is also true for unsigned values. The
  // parser stores non-negative integers as unsigned, so 9223372036854775808 arrives here and is
  // refused instead of turning negative.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      throw JsonDecodeError(std::string(keyPath), "integer out of range");
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 2^63 is the first double past int64's range.
    constexpr double kLimit = 9223372036854775808.0;
    // The range is checked before the cast because casting a double outside int64's range is
    // undefined. The lower bound is included, as -2^63 fits, and the upper is not, as 2^63
    // doesn't. So 2.0 gives 2, while 2.5 fails the trunc test.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -kLimit && d < kLimit) return static_cast<std::int64_t>(d);
    throw JsonDecodeError(std::string(keyPath), "expected an integer, found " + value.dump());
  }
  fail(keyPath, "an integer", value);
}

bool readBoolean(const Json& value, std::string_view keyPath) {
  if (!value.is_boolean()) fail(keyPath, "a boolean", value);
  return value.get<bool>();
}

void requireObject(const Json& value, std::string_view keyPath) {
  if (!value.is_object()) fail(keyPath, "an object", value);
}

void requireArray(const Json& value, std::string_view keyPath) {
  if (!value.is_array()) fail(keyPath, "an array", value);
}

}  // namespace kvz::json

namespace kvz {

// Keeps a pointer to the value, not a copy, so the value must outlive this reader. The check uses
// path_ because path has already been moved from.
JsonObjectReader::JsonObjectReader(const Json& value, std::string path) : object_(&value), path_(std::move(path)) {
  json::requireObject(value, path_);
}

const Json* JsonObjectReader::find(std::string_view key) const {
  const auto it = object_->find(key);
  // Treating null like a missing key here settles it for both the required and the optional reads,
  // which all go through find.
  if (it == object_->end() || it->is_null()) return nullptr;
  return &*it;
}

const Json& JsonObjectReader::require(std::string_view key) const {
  const Json* found = find(key);
  if (found == nullptr) throw JsonDecodeError(pathOf(key), "required value is missing");
  return *found;
}

std::string JsonObjectReader::string(std::string_view key) const { return json::readString(require(key), pathOf(key)); }
double JsonObjectReader::number(std::string_view key) const { return json::readNumber(require(key), pathOf(key)); }
std::int64_t JsonObjectReader::integer(std::string_view key) const { return json::readInteger(require(key), pathOf(key)); }
bool JsonObjectReader::boolean(std::string_view key) const { return json::readBoolean(require(key), pathOf(key)); }
// The child reader points into the same JSON value and carries the longer path, so an error in "b"
// inside "a" names "a.b".
JsonObjectReader JsonObjectReader::object(std::string_view key) const { return JsonObjectReader(require(key), pathOf(key)); }

std::optional<std::string> JsonObjectReader::optionalString(std::string_view key) const {
  const Json* v = find(key);
  // Only a missing or null member gives none; one of the wrong type still throws, as in the other
  // optional reads below.
  return v ? std::optional(json::readString(*v, pathOf(key))) : std::nullopt;
}
std::optional<double> JsonObjectReader::optionalNumber(std::string_view key) const {
  const Json* v = find(key);
  return v ? std::optional(json::readNumber(*v, pathOf(key))) : std::nullopt;
}
std::optional<std::int64_t> JsonObjectReader::optionalInteger(std::string_view key) const {
  const Json* v = find(key);
  return v ? std::optional(json::readInteger(*v, pathOf(key))) : std::nullopt;
}
std::optional<bool> JsonObjectReader::optionalBoolean(std::string_view key) const {
  const Json* v = find(key);
  return v ? std::optional(json::readBoolean(*v, pathOf(key))) : std::nullopt;
}
std::optional<JsonObjectReader> JsonObjectReader::optionalObject(std::string_view key) const {
  const Json* v = find(key);
  return v ? std::optional(JsonObjectReader(*v, pathOf(key))) : std::nullopt;
}

}  // namespace kvz
