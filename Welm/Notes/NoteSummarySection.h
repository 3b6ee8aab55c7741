#pragma once
// "요약": the note's summary split into sections of an optional heading and bullet or plain lines,
// shown verbatim and selectable.
#include <vector>

#include "KVZCore/Notes/MacNoteSection.h"
#include "Notes/NoteSection.h"

namespace welm {

class NoteSummarySection : public NoteSection {
  Q_OBJECT

 public:
  NoteSummarySection(const NoteDetailSnapshot& snapshot, QWidget* parent = nullptr);

  void update(const std::vector<kvz::MacNoteSection>& sections);

 private:
  std::vector<kvz::MacNoteSection> shown_;
  bool built_ = false;
};

}  // namespace welm
