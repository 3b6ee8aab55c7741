#pragma once
// "요약": the note's summary split into sections of an optional heading and bullet or plain lines,
// shown verbatim and selectable.
#include <vector>

#include "KVZCore/Notes/SummarySection.h"
#include "Notes/NoteSection.h"

namespace welm {

class NoteSummarySection : public NoteSection {
  Q_OBJECT

 public:
  NoteSummarySection(const NoteDetailSnapshot& snapshot, QWidget* parent = nullptr);

  void update(const std::vector<kvz::SummarySection>& sections);

 private:
  std::vector<kvz::SummarySection> shown_;
  bool built_ = false;
};

}  // namespace welm
