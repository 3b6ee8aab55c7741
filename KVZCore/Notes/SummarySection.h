#pragma once
// One section of a note's summary: an optional heading and its lines.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Notes/SummaryLine.h"

namespace kvz {

struct SummarySection {
  std::size_t index = 0;               // position in the list of sections, from 0
  std::optional<std::string> heading;  // none before the first heading; may be empty
  std::vector<SummaryLine> lines;

  // The index, "-" and the heading: "0-" for a first section without heading, "2-결정 사항".
  std::string id() const { return std::to_string(index) + "-" + heading.value_or(std::string()); }

  friend bool operator==(const SummarySection&, const SummarySection&) = default;
};

}  // namespace kvz
