#include "KVZCore/Text/CappedEdit.h"

#include <algorithm>
#include <vector>

#include "KVZCore/Text/Text.h"

namespace kvz::text {

namespace {

std::string joined(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last) {
  std::string out;
  for (; first != last; ++first) out += *first;
  return out;
}

}  // namespace

CappedEdit CappedEdit::apply(std::string_view before, std::string_view edited, std::size_t limit) {
  const std::vector<std::string> after = graphemes(edited);
  if (after.size() <= limit) return {std::string(edited), edited.size(), false};
  const std::vector<std::string> old = graphemes(before);
  // A text already over the limit may shrink or stay, never grow.
  const std::size_t ceiling = std::max(limit, old.size());
  if (after.size() <= ceiling) return {std::string(edited), edited.size(), false};

  // The change is what lies between the characters the two texts share at their start and end.
  const std::size_t shortest = std::min(old.size(), after.size());
  std::size_t head = 0;
  while (head < shortest && old[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < shortest - head && old[old.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
  const std::size_t kept = ceiling - std::min(ceiling, head + tail);

  const auto start = after.begin() + static_cast<std::ptrdiff_t>(head);
  CappedEdit edit;
  edit.text = joined(after.begin(), start + static_cast<std::ptrdiff_t>(kept));
  edit.caret = edit.text.size();
  edit.text += joined(after.end() - static_cast<std::ptrdiff_t>(tail), after.end());
  edit.cut = true;
  // Joining can merge characters at the seam (a combining mark after a cut), so the count is
  // checked once more on the whole text.
  if (graphemeCount(edit.text) > ceiling) {
    edit.text = prefix(edit.text, ceiling);
    edit.caret = std::min(edit.caret, edit.text.size());
  }
  return edit;
}

}  // namespace kvz::text
