#include "KVZCore/Permissions/MacFixItDisplay.h"

namespace kvz {

MacFixItDisplay::MacFixItDisplay(const std::vector<MacFixIt>& fixIts)
    : primary(fixIts.empty() ? std::nullopt : std::optional<MacFixIt>(fixIts.front())),
      hiddenCount(fixIts.empty() ? 0 : static_cast<int>(fixIts.size()) - 1) {}

std::optional<std::string> MacFixItDisplay::moreLabel() const {
  if (hiddenCount < 1) return std::nullopt;
  return moreLabelText(hiddenCount);
}

std::string MacFixItDisplay::moreLabelText(int count) { return "권한 " + std::to_string(count) + "개 더 확인하기"; }

}  // namespace kvz
