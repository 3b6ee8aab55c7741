#pragma once
// String enumerations of the backend: each case travels as its raw value, matched exactly and
// case-sensitively. An enumeration joins by specialising WireEnumCases with its (case, raw value)
// table; the wire codec then reads and writes it, and a text that is no raw value fails to decode.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace kvz {

// Specialise with `static constexpr std::array<std::pair<E, std::string_view>, N> cases`.
template <class E>
struct WireEnumCases;

template <class E>
concept WireEnumeration = requires { WireEnumCases<E>::cases; };

template <WireEnumeration E>
constexpr std::optional<E> fromRawValue(std::string_view raw) {
  for (const auto& [value, text] : WireEnumCases<E>::cases) {
    if (text == raw) return value;
  }
  return std::nullopt;
}

template <WireEnumeration E>
constexpr std::string_view rawValue(E value) {
  for (const auto& [candidate, text] : WireEnumCases<E>::cases) {
    if (candidate == value) return text;
  }
  return {};
}

// Every case, in declaration order.
template <WireEnumeration E>
constexpr auto allCases() {
  constexpr auto& table = WireEnumCases<E>::cases;
  std::array<E, table.size()> out{};
  for (std::size_t i = 0; i < table.size(); ++i) out[i] = table[i].first;
  return out;
}

}  // namespace kvz
