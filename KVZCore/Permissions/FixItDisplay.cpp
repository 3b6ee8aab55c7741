/*
 * Reduces a fix-it list to its first entry and a count of the rest.
 */
#include "KVZCore/Permissions/FixItDisplay.h"

namespace kvz {

// Three fix-its give a count of 2; the empty checks guard front() and prevent -1.
FixItDisplay::FixItDisplay(const std::vector<FixIt>& fixIts)
    : primary(fixIts.empty() ? std::nullopt : std::optional<FixIt>(fixIts.front())),
      hiddenCount(fixIts.empty() ? 0 : static_cast<int>(fixIts.size()) - 1) {}

std::optional<std::string> FixItDisplay::moreLabel() const {
  if (hiddenCount < 1) return std::nullopt;
  return moreLabelText(hiddenCount);
}

std::string FixItDisplay::moreLabelText(int count) { return "권한 " + std::to_string(count) + "개 더 확인하기"; }

}  // namespace kvz
