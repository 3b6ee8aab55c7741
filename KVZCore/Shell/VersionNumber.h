#pragma once
// Dotted decimal version numbers of any length, compared numerically: "1.0.10" is above "1.0.9"
// and "1.0" equals "1.0.0". Components may be longer than any integer type.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvz {

class VersionNumber {
 public:
  // Digits separated by single dots, nothing else: no blanks, signs, letters or empty components.
  static std::optional<VersionNumber> parse(std::string_view text);

  // Whether `candidate` is strictly newer than `current`. A text that does not parse is never
  // newer, and nothing is newer than a current version that does not parse.
  static bool isNewer(std::string_view candidate, std::string_view current);

  friend std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b);
  friend bool operator==(const VersionNumber& a, const VersionNumber& b) = default;

 private:
  explicit VersionNumber(std::vector<std::string> components) : components_(std::move(components)) {}

  // Leading zeros stripped (zero is the empty text) and trailing zero components dropped, so equal
  // numbers have equal components.
  std::vector<std::string> components_;
};

}  // namespace kvz
