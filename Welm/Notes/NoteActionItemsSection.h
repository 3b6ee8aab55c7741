#pragma once
// "할 일": the action items in their order, each row one button that ticks or unticks the item,
// with the owner's name as a chip.
#include <optional>
#include <vector>

#include "KVZCore/Wire/ActionItem.h"
#include "KVZCore/Wire/Speaker.h"
#include "Notes/NoteSection.h"

namespace welm {

class NoteActionItemsSection : public NoteSection {
  Q_OBJECT

 public:
  NoteActionItemsSection(const NoteDetailSnapshot& snapshot, QWidget* parent = nullptr);

  // `items` already in display order; `speakers` name the owners.
  void update(const std::vector<kvz::ActionItem>& items, const std::optional<std::vector<kvz::Speaker>>& speakers);

 private:
  QWidget* row(const kvz::ActionItem& item, const std::optional<std::vector<kvz::Speaker>>& speakers);

  NoteLabel* progress_;
  std::vector<kvz::ActionItem> items_;
  std::optional<std::vector<kvz::Speaker>> speakers_;
  bool built_ = false;
};

}  // namespace welm
