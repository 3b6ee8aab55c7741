#pragma once
// "화자": the user's own row, one row per far-side speaker that can be renamed, and the rename
// editor in place of the speaker being renamed. The editor and its field are made once and moved
// between rows, so focus, cursor and an input-method composition survive every republish.
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Wire/Speaker.h"
#include "Notes/NoteSection.h"

namespace welm {

class NoteSpinner;
class NoteTextField;
class WelmButton;

class NoteSpeakersSection : public NoteSection {
  Q_OBJECT

 public:
  NoteSpeakersSection(const NoteDetailSnapshot& snapshot, QWidget* parent = nullptr);

  void update(const std::vector<std::string>& candidates, const std::optional<std::vector<kvz::Speaker>>& speakers,
              const std::optional<std::string>& renameTarget, const std::string& renameDraft, bool renameSaving);

  NoteTextField* renameField() const { return field_; }

  // The longest name the rename field takes, in user-perceived characters.
  static constexpr int kNameLimit = 80;

 private:
  void rebuildRows(const std::vector<std::string>& candidates, const std::optional<std::vector<kvz::Speaker>>& speakers,
                   const std::optional<std::string>& target);
  QWidget* speakerRow(const std::string& label, const std::optional<std::vector<kvz::Speaker>>& speakers);

  QWidget* editor_;
  NoteTextField* field_;
  NoteSpinner* spinner_;
  WelmButton* save_;
  NoteLabel* people_;
  NoteLabel* limitHint_;
  std::vector<std::string> candidates_;
  std::optional<std::vector<kvz::Speaker>> speakers_;
  std::optional<std::string> target_;
  bool built_ = false;
};

}  // namespace welm
