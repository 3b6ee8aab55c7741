#include "KVZCore/Captions/MacCleanedPanelView.h"

namespace kvz {

bool MacCleanedPanelView::isEmpty() const { return paragraphs.empty() && (!summary || summary->empty()); }

std::vector<MacCleanedParagraph> MacCleanedPanelView::visibleParagraphs() const {
  return {paragraphs.begin() + hiddenParagraphCount(), paragraphs.end()};
}

std::int64_t MacCleanedPanelView::hiddenParagraphCount() const {
  const auto count = static_cast<std::int64_t>(paragraphs.size());
  return count > visibleLimit ? count - visibleLimit : 0;
}

}  // namespace kvz
