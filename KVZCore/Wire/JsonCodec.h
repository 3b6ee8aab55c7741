#pragma once
// The core's one strict JSON codec, on nlohmann::json.
//
// Reading: every value's JSON type is checked before it is read (nlohmann's get<int>() would take a
// boolean and truncate 2.5). Booleans are never numbers and numbers never booleans. An integer takes
// an integral number (2 and 2.0) and refuses 2.5 and values outside its range. A missing or null
// optional key reads as absent; a missing or null required key fails with its key path. Unknown
// keys are ignored.
//
// Writing: a non-finite number is an error (nlohmann would write NaN as null), and so is text that
// is not valid UTF-8. Objects are std::map-backed, so keys always come out sorted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "KVZCore/Wire/JsonErrors.h"

namespace kvz {

using Json = nlohmann::json;

namespace json {

// Parses bytes into a value; failures come back as JsonDecodeError, never as nlohmann's exceptions.
Json parse(std::string_view bytes);

// Serialises a value: compact, or pretty-printed with two-space indents. Throws JsonEncodeError for
// a non-finite number or invalid UTF-8 anywhere in the value.
std::string serialize(const Json& value, bool pretty = false);

// A finite number for encoding; throws JsonEncodeError naming `keyPath` otherwise.
Json number(double value, std::string_view keyPath);

// Key paths: "a" + "b" -> "a.b"; "a" + 2 -> "a[2]".
std::string childPath(std::string_view parent, std::string_view key);
std::string elementPath(std::string_view parent, std::size_t index);

// Typed reads of one value at a key path. None of them accepts null.
std::string readString(const Json& value, std::string_view keyPath);
double readNumber(const Json& value, std::string_view keyPath);
std::int64_t readInteger(const Json& value, std::string_view keyPath);
bool readBoolean(const Json& value, std::string_view keyPath);
void requireObject(const Json& value, std::string_view keyPath);
void requireArray(const Json& value, std::string_view keyPath);

}  // namespace json

// Reads the members of one JSON object under a key path.
class JsonObjectReader {
 public:
  template <class Element>
  static auto decodeArray(const Json& value, const std::string& path, Element element)
      -> std::vector<decltype(element(value, path))> {
    json::requireArray(value, path);
    std::vector<decltype(element(value, path))> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) out.push_back(element(value[i], json::elementPath(path, i)));
    return out;
  }

  // Throws JsonDecodeError when `value` is not an object.
  explicit JsonObjectReader(const Json& value, std::string path = {});

  const std::string& path() const { return path_; }
  std::string pathOf(std::string_view key) const { return json::childPath(path_, key); }

  // The member, or nullptr when it is missing or null.
  const Json* find(std::string_view key) const;
  // The member; throws when it is missing or null.
  const Json& require(std::string_view key) const;

  std::string string(std::string_view key) const;
  std::optional<std::string> optionalString(std::string_view key) const;
  double number(std::string_view key) const;
  std::optional<double> optionalNumber(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  std::optional<std::int64_t> optionalInteger(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> optionalBoolean(std::string_view key) const;
  JsonObjectReader object(std::string_view key) const;
  std::optional<JsonObjectReader> optionalObject(std::string_view key) const;

  // Arrays: `element(const Json&, const std::string& elementPath)` decodes one element.
  template <class Element>
  auto array(std::string_view key, Element element) const {
    return decodeArray(require(key), pathOf(key), element);
  }
  template <class Element>
  auto optionalArray(std::string_view key, Element element) const
      -> std::optional<decltype(decodeArray(std::declval<const Json&>(), std::string{}, element))> {
    const Json* found = find(key);
    if (found == nullptr) return std::nullopt;
    return decodeArray(*found, pathOf(key), element);
  }

 private:
  const Json* object_;
  std::string path_;
};

}  // namespace kvz
