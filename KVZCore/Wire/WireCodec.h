#pragma once
// Decoding, encoding and equality of the backend's wire records, written once for all of them.
//
// A record lists its fields in a table:
//
//   struct Speaker {
//     std::string label;
//     std::optional<std::string> displayName;
//     static constexpr auto wireFields() {
//       return std::tuple{wire::field("label", &Speaker::label), wire::field("displayName", &Speaker::displayName)};
//     }
//   };
//
// and the functions below walk that table. A std::optional member is an optional field (missing or
// null reads as none, none is left out when encoding); any other member is required. Field types:
// std::string, double, std::int64_t, bool, a WireEnumeration, a nested record, std::vector of any
// of these. Reading follows the strict codec of JsonCodec.h; a failure anywhere throws one
// JsonDecodeError naming the key path ("actionItems[1].orderIndex") and nothing of the value survives.
// Encoding throws JsonEncodeError for a non-finite double. Equality compares texts by canonical
// equivalence, doubles numerically (NaN never equal), lists element by element.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "KVZCore/Wire/JsonCodec.h"
#include "KVZCore/Text/Text.h"
#include "KVZCore/Wire/WireEnum.h"

namespace kvz::wire {

template <class Record, class Member>
struct Field {
  std::string_view key;
  Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
  return {key, member};
}

template <class T>
concept WireRecord = requires { T::wireFields(); };

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
constexpr bool kUnsupported = false;

template <class T>
constexpr bool kIsPlainValue = std::is_same_v<T, std::string> || std::is_same_v<T, double> ||
                               std::is_same_v<T, std::int64_t> || std::is_same_v<T, bool>;

}  // namespace detail

// Decodes a wire value of type T (a record, a list, an enumeration or a plain value) from JSON.
// `J` is pinned to Json so that a byte string is never silently read as a JSON string; use
// decodeBytes for raw reply bodies.
template <class T, std::same_as<Json> J>
T decode(const J& value, const std::string& path = {});

template <class T>
T decodeBytes(std::string_view bytes) {
  return decode<T>(json::parse(bytes));
}

template <class T>
Json encode(const T& value, const std::string& path = {});

template <class T>
bool equal(const T& a, const T& b);

namespace detail {

template <class Record, class Member>
void decodeField(const JsonObjectReader& reader, Record& out, const Field<Record, Member>& f) {
  if constexpr (IsOptional<Member>::value) {
    if (const Json* found = reader.find(f.key)) {
      out.*f.member = decode<typename Member::value_type>(*found, reader.pathOf(f.key));
    }
  } else {
    out.*f.member = decode<Member>(reader.require(f.key), reader.pathOf(f.key));
  }
}

template <class Record, class Member>
void encodeField(Json& out, const std::string& path, const Record& record, const Field<Record, Member>& f) {
  const Member& value = record.*f.member;
  const std::string key(f.key);
  if constexpr (IsOptional<Member>::value) {
    if (value) out[key] = encode(*value, json::childPath(path, key));
  } else {
    out[key] = encode(value, json::childPath(path, key));
  }
}

}  // namespace detail

template <class T, std::same_as<Json> J>
T decode(const J& value, const std::string& path) {
  if constexpr (std::is_same_v<T, std::string>) {
    return json::readString(value, path);
  } else if constexpr (std::is_same_v<T, double>) {
    return json::readNumber(value, path);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return json::readInteger(value, path);
  } else if constexpr (std::is_same_v<T, bool>) {
    return json::readBoolean(value, path);
  } else if constexpr (WireEnumeration<T>) {
    const std::string raw = json::readString(value, path);
    if (const auto found = fromRawValue<T>(raw)) return *found;
    throw JsonDecodeError(path, "unknown value \"" + raw + "\"");
  } else if constexpr (detail::IsVector<T>::value) {
    return JsonObjectReader::decodeArray(value, path, [](const Json& element, const std::string& elementPath) {
      return decode<typename T::value_type>(element, elementPath);
    });
  } else if constexpr (WireRecord<T>) {
    const JsonObjectReader reader(value, path);
    T out{};
    std::apply([&](const auto&... fields) { (detail::decodeField(reader, out, fields), ...); }, T::wireFields());
    return out;
  } else {
    static_assert(detail::kUnsupported<T>, "not a wire type");
  }
}

template <class T>
Json encode(const T& value, const std::string& path) {
  if constexpr (std::is_same_v<T, double>) {
    return json::number(value, path);
  } else if constexpr (detail::kIsPlainValue<T>) {
    return Json(value);
  } else if constexpr (WireEnumeration<T>) {
    return Json(std::string(rawValue(value)));
  } else if constexpr (detail::IsVector<T>::value) {
    Json out = Json::array();
    for (std::size_t i = 0; i < value.size(); ++i) out.push_back(encode(value[i], json::elementPath(path, i)));
    return out;
  } else if constexpr (WireRecord<T>) {
    Json out = Json::object();
    std::apply([&](const auto&... fields) { (detail::encodeField(out, path, value, fields), ...); }, T::wireFields());
    return out;
  } else {
    static_assert(detail::kUnsupported<T>, "not a wire type");
  }
}

template <class T>
bool equal(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, std::string>) {
    return text::canonicallyEqual(a, b);
  } else if constexpr (detail::kIsPlainValue<T> || WireEnumeration<T>) {
    return a == b;
  } else if constexpr (detail::IsOptional<T>::value) {
    if (!a || !b) return !a && !b;
    return equal(*a, *b);
  } else if constexpr (detail::IsVector<T>::value) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!equal(a[i], b[i])) return false;
    }
    return true;
  } else if constexpr (WireRecord<T>) {
    return std::apply([&](const auto&... fields) { return (equal(a.*fields.member, b.*fields.member) && ...); },
                      T::wireFields());
  } else {
    static_assert(detail::kUnsupported<T>, "not a wire type");
  }
}

}  // namespace kvz::wire
