#pragma once
// A two-part key for background transfers: first part, "|", second part.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kvz {

class BackgroundTransferKey {
 public:
  BackgroundTransferKey() = delete;

  static std::string join(std::string_view first, std::string_view second);

  // The parts around the last "|" that stands as a character of its own (a "|" fused with a
  // combining mark is no separator); none without such a "|" or when either part is empty. A
  // first part holding "|" survives join-then-split; a second part holding one does not.
  static std::optional<std::pair<std::string, std::string>> split(const std::optional<std::string>& key);
};

}  // namespace kvz
