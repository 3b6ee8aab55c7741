#pragma once
// Whether T is exactly one of a variant's alternatives; lets a case struct convert to its sum type
// without the variant's looser converting rules.
#include <type_traits>
#include <variant>

namespace kvz {

template <class T, class Variant>
inline constexpr bool isVariantAlternative = false;

template <class T, class... Alternatives>
inline constexpr bool isVariantAlternative<T, std::variant<Alternatives...>> =
    (std::is_same_v<T, Alternatives> || ...);

}  // namespace kvz
