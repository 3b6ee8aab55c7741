#pragma once
// The note the note-window benchmarks draw: a title, a short summary, 12 action items and as many
// turns as asked, three speakers taking turns with sentences of every length.
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Notes/NoteViewState.h"
#include "Notes/NoteDetailSnapshot.h"

namespace bench {

inline welm::NoteDetailSnapshot longNote(int turns, std::optional<std::vector<kvz::Speaker>> speakers) {
  static const char* const sentences[] = {
      "다음 분기 출시 일정은 그대로 가져가고, 대신 광고 단가 협상은 한 주 미루는 걸로 하죠.",
      "네, 그럼 제가 자료를 정리해서 금요일까지 공유드리겠습니다.",
      "Let's keep the release scope as it is and revisit the pricing after the pilot.",
      "좋아요.",
  };
  static const char* const labels[] = {"1A", "2A", "2B"};
  kvz::NoteDetail note;
  note.id = "note-bench";
  note.title = "분기 로드맵 점검";
  note.summary = "## 결정한 것\n- 출시는 화요일\n- 자막은 다음 버전";
  for (int i = 0; i < 12; ++i) {
    note.actionItems.push_back(kvz::ActionItem{"item-" + std::to_string(i), sentences[i % 4], i % 3 == 0, i,
                                               std::optional<std::string>(labels[i % 3])});
  }
  note.speakers = std::move(speakers);
  welm::NoteDetailSnapshot snapshot;
  snapshot.state = kvz::NoteViewState{kvz::NoteViewState::Loaded{std::move(note)}};
  for (int i = 0; i < turns; ++i) {
    snapshot.turns.push_back(kvz::SpeakerTurn{i * 4.0, i * 4.0 + 3.5, sentences[i % 4], labels[i % 3]});
  }
  snapshot.recordedAt = "2025년 3월 1일 오후 2:05";
  return snapshot;
}

}  // namespace bench
