#pragma once
// One note of the notes list: its title (at most two lines) and its date, one button over the
// whole row, highlighted with a bar on its leading edge while selected.
#include "KVZCore/Wire/NoteSummary.h"
#include "Notes/NoteRowButton.h"

namespace welm {

class NotesListRow : public NoteRowButton {
  Q_OBJECT

 public:
  explicit NotesListRow(const kvz::NoteSummary& summary, QWidget* parent = nullptr);

  // The title shown: the summary's own, "제목 없는 회의" only when it is empty.
  static QString titleText(const kvz::NoteSummary& summary);
  // The creation date, else the update date when there is no creation time at all.
  static std::optional<std::string> dateText(const kvz::NoteSummary& summary);

  const std::string& noteId() const { return noteId_; }

 private:
  std::string noteId_;
};

}  // namespace welm
