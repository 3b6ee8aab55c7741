/*
 * Compares versions as lists of digit texts, without converting them to integers, so no component
 * can overflow. parse brings each list to one normal form, which the comparison and the defaulted
 * equality both rely on.
 */
#include "KVZCore/Shell/VersionNumber.h"

#include <algorithm>
#include <cstddef>

namespace kvz {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits without leading zeros: longer is larger, equal lengths compare digit by digit.
std::strong_ordering compareNumbers(const std::string& a, const std::string& b) {
  // Works only without leading zeros: "10" is above "9" by length alone, while "09" would wrongly
  // beat "9".
  if (a.size() != b.size()) return a.size() <=> b.size();
  const int order = a.compare(b);
  return order <=> 0;
}

}  // namespace

std::optional<VersionNumber> VersionNumber::parse(std::string_view text) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The empty check refuses an empty text as well as "1.", ".1" and "1..2".
    if (part.empty() || !std::all_of(part.begin(), part.end(), isDigit)) return std::nullopt;
    const std::size_t firstSignificant = part.find_first_not_of('0');
    // A component of zeros only, such as "0" or "000", becomes the empty text.
    components.emplace_back(firstSignificant == std::string_view::npos ? std::string_view() : part.substr(firstSignificant));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  while (!components.empty() && components.back().empty()) components.pop_back();
  // "1.0.0" is now just "1", and "0.0" has no components at all.
  return VersionNumber(std::move(components));
}

bool VersionNumber::isNewer(std::string_view candidate, std::string_view current) {
  const auto newer = parse(candidate);
  const auto installed = parse(current);
  return newer && installed && *newer > *installed;
}

std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b) {
  const std::size_t length = std::max(a.components_.size(), b.components_.size());
  // Stands in for components the shorter version lacks. Being empty, it is below every nonzero
  // component: "1.0.1" against "1" is decided at the third, "1" against empty.
  static const std::string zero;
  for (std::size_t i = 0; i < length; ++i) {
    const std::string& left = i < a.components_.size() ? a.components_[i] : zero;
    const std::string& right = i < b.components_.size() ? b.components_[i] : zero;
    if (const auto order = compareNumbers(left, right); order != 0) return order;
  }
  return std::strong_ordering::equal;
}

}  // namespace kvz
