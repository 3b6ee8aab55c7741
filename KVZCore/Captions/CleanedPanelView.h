#pragma once
// What the caption panel shows of live cleanup: the running summary, the cleaned paragraphs and
// whether a chunk is being cleaned right now.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Captions/CleanedParagraph.h"

namespace kvz {

struct CleanedPanelView {
  // The panel shows only the latest paragraphs; the rest are in the meeting note.
  static constexpr std::int64_t visibleLimit = 4;

  std::optional<std::string> summary;
  bool summaryOnDevice = false;  // the summary was last written by the on-device model
  std::vector<CleanedParagraph> paragraphs;  // oldest first
  bool working = false;

  // No paragraphs and no summary text.
  bool isEmpty() const;
  // The last visibleLimit paragraphs, all of them when there are fewer.
  std::vector<CleanedParagraph> visibleParagraphs() const;
  // The paragraphs before the visible ones.
  std::int64_t hiddenParagraphCount() const;

  bool operator==(const CleanedPanelView&) const = default;
};

}  // namespace kvz
