#pragma once
// "대화 내용": one block per turn with the speaker's name, the time and the selectable text; a small
// spinner while the transcript loads and nothing is there yet.
#include <optional>
#include <vector>

#include "KVZCore/Wire/Speaker.h"
#include "KVZCore/Wire/SpeakerTurn.h"
#include "Notes/NoteSection.h"

namespace welm {

class NoteLabel;

class NoteTranscriptSection : public NoteSection {
  Q_OBJECT

 public:
  NoteTranscriptSection(const NoteDetailSnapshot& snapshot, QWidget* parent = nullptr);

  void update(const std::vector<kvz::SpeakerTurn>& turns, bool loading,
              const std::optional<std::vector<kvz::Speaker>>& speakers);

 private:
  void rebuild(const std::vector<kvz::SpeakerTurn>& turns, bool loading,
               const std::optional<std::vector<kvz::Speaker>>& speakers);
  // New names change the speaker labels of the turns on screen, nothing else.
  void rename(const std::optional<std::vector<kvz::Speaker>>& speakers);

  std::vector<kvz::SpeakerTurn> turns_;
  // The speaker label of each turn on screen, in turn order.
  std::vector<NoteLabel*> names_;
  bool loading_ = false;
  std::optional<std::vector<kvz::Speaker>> speakers_;
  bool built_ = false;
};

}  // namespace welm
