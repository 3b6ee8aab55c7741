#pragma once
// A fix-it list shown in little room: the first as a card, the rest as a count.
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Permissions/FixIt.h"

namespace kvz {

struct FixItDisplay {
  FixItDisplay(std::optional<FixIt> primaryFixIt, int hidden) : primary(primaryFixIt), hiddenCount(hidden) {}
  // The first fix-it as the card; the others counted.
  explicit FixItDisplay(const std::vector<FixIt>& fixIts);

  // "권한 N개 더 확인하기" when at least one fix-it is hidden; none otherwise.
  std::optional<std::string> moreLabel() const;
  // The same text for any count, unchecked.
  static std::string moreLabelText(int count);

  friend bool operator==(const FixItDisplay&, const FixItDisplay&) = default;

  std::optional<FixIt> primary;
  int hiddenCount = 0;
};

}  // namespace kvz
