/*
 * Splits the paragraphs at one offset, hiddenParagraphCount, so the hidden and visible parts
 * always add up: of six paragraphs, two are hidden and the last four shown.
 */
#include "KVZCore/Captions/CleanedPanelView.h"

namespace kvz {

bool CleanedPanelView::isEmpty() const { return paragraphs.empty() && (!summary || summary->empty()); }

std::vector<CleanedParagraph> CleanedPanelView::visibleParagraphs() const {
  return {paragraphs.begin() + hiddenParagraphCount(), paragraphs.end()};
}

std::int64_t CleanedPanelView::hiddenParagraphCount() const {
  const auto count = static_cast<std::int64_t>(paragraphs.size());
  return count > visibleLimit ? count - visibleLimit : 0;
}

}  // namespace kvz
