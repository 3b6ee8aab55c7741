/*
 * Keeps the sample note, transcript and list rows as JSON text and decodes them on request. Each
 * function hands its text and the constant's name to decodeFixture, which ends the program if the
 * codec throws. Nothing is cached: every call decodes again and returns a fresh value that the
 * caller may change.
 */
#include "Render/NoteShotFixtures.h"

#include <QtGlobal>
#include <exception>

#include "KVZCore/Wire/WireCodec.h"

namespace welm::NoteShotFixtures {

// Only 2A has a display name, while the transcript also uses 1A and 2B, so named and unnamed
// speakers both occur. Item a3 has no owner. The raw literal leaves each \n as two characters for
// the JSON parser to turn into a line break; a real line break inside a JSON string would be
// invalid.
const std::string_view sampleNoteJSON = R"({
  "id": "note_77",
  "title": "주간 제품 회의, 웹 앱 1.0.3",
  "summary": "## 한 줄 요약\n웹 앱 1.0.3은 다음 주 화요일에 내보내고, 회의록 창을 먼저 다듬기로 했어요.\n## 결정한 것\n- 1.0.3 출시는 다음 주 화요일로 정해요.\n- 회의록 창의 제목은 두 줄까지만 보여줘요.\n- 자막 패널은 다음 버전으로 미뤄요.\n## 이야기한 것\n- 녹음이 끝난 뒤 회의록이 뜨기까지 1분쯤 걸려요.\n- 화자 이름을 바꾸면 회의록 전체에 반영돼야 해요.\n- 광고 단가 협상은 다음 달에 다시 이야기해요.\n## 다음 할 일\n1. 출시 노트를 금요일까지 써요.\n2. 베타 사용자에게 설문을 보내요.",
  "actionItems": [
    {"id": "a1", "text": "출시 노트 초안 쓰기", "checked": true, "orderIndex": 0, "ownerSpeakerLabel": "1A"},
    {"id": "a2", "text": "회의록 창 디자인 다시 보기", "checked": false, "orderIndex": 1, "ownerSpeakerLabel": "2A"},
    {"id": "a3", "text": "베타 사용자 설문 보내기", "checked": false, "orderIndex": 2}
  ],
  "transcriptHidden": true,
  "recordingId": "rec_0a9c63",
  "createdAt": 1794628800,
  "updatedAt": 1794632400,
  "speakers": [{"label": "2A", "displayName": "김하늘"}],
  "canEdit": true
})";

// The sparse case: a null summary, no action items, and no updatedAt, speakers or canEdit keys at
// all.
const std::string_view sampleShortNoteJSON = R"({"id": "n0", "title": "짧은 통화", "summary": null, "actionItems": [],
  "transcriptHidden": true, "recordingId": "r0", "createdAt": 1794628800})";

// Ordered by start time. 2B speaks once, at 402, and is the speaker that the rename shot edits.
const std::string_view sampleTranscriptJSON = R"([
  {"start": 12.0, "end": 38.0, "speaker": "1A", "text": "이번 주 회의 시작할게요. 먼저 1.0.3 출시 일정부터 볼까요?"},
  {"start": 41.0, "end": 79.0, "speaker": "2A", "text": "네, 빌드는 준비됐어요. 다음 주 화요일이면 내보낼 수 있어요."},
  {"start": 96.0, "end": 142.0, "speaker": "1A", "text": "좋아요. 회의록 창은 제목이 길 때 잘리는 게 아직 어색해요."},
  {"start": 150.0, "end": 205.0, "speaker": "2A", "text": "두 줄까지만 보여주고 끝에 말줄임표를 붙이면 어떨까요?"},
  {"start": 214.0, "end": 268.0, "speaker": "1A", "text": "그렇게 해요. 자막 패널은 이번에 넣기엔 시간이 부족해 보여요."},
  {"start": 402.0, "end": 451.0, "speaker": "2B", "text": "자막은 다음 버전으로 미루는 게 맞을 것 같아요. 테스트가 더 필요해요."},
  {"start": 455.0, "end": 498.0, "speaker": "1A", "text": "동의해요. 그럼 출시 노트는 누가 쓸까요?"},
  {"start": 930.0, "end": 986.0, "speaker": "2A", "text": "제가 초안을 쓸게요. 금요일까지 공유할게요."},
  {"start": 990.0, "end": 1051.0, "speaker": "1A", "text": "고마워요. 베타 사용자 설문도 같이 보내면 좋겠어요."},
  {"start": 1330.0, "end": 1382.0, "speaker": "2A", "text": "광고 단가 협상은 다음 달에 다시 이야기해요. 오늘은 여기까지 할게요."}
])";

// Newest first: createdAt drops by 86400, one day, from row to row. The list shots select rows by
// these ids.
const std::string_view sampleNoteRowsJSON = R"([
  {"id": "n1", "title": "주간 제품 회의, 웹 앱 1.0.3", "createdAt": 1794628800, "updatedAt": 1794632400, "mine": true},
  {"id": "n2", "title": "디자인 리뷰, 회의록 창과 자막 패널", "createdAt": 1794542400, "updatedAt": 1794546000, "mine": true},
  {"id": "n3", "title": "채용 1:1, 11월 둘째 주", "createdAt": 1794456000, "updatedAt": 1794459600, "mine": true},
  {"id": "n4", "title": "광고 단가 협상, Larkspan", "createdAt": 1794369600, "updatedAt": 1794373200, "mine": true},
  {"id": "n5", "title": "제목 없는 회의", "createdAt": 1794283200, "updatedAt": 1794286800, "mine": true}
])";

namespace {

// No return is needed after the catch, because qFatal does not come back. The name serves the
// message only.
template <class T>
T decodeFixture(const char* name, std::string_view text) {
  try {
    return kvz::wire::decodeBytes<T>(text);
  } catch (const std::exception& error) {
    qFatal("The render fixture %s does not decode: %s", name, error.what());
  }
}

}  // namespace

kvz::NoteDetail sampleNote() { return decodeFixture<kvz::NoteDetail>("sampleNoteJSON", sampleNoteJSON); }
kvz::NoteDetail shortNote() { return decodeFixture<kvz::NoteDetail>("sampleShortNoteJSON", sampleShortNoteJSON); }
std::vector<kvz::SpeakerTurn> sampleTranscript() {
  return decodeFixture<std::vector<kvz::SpeakerTurn>>("sampleTranscriptJSON", sampleTranscriptJSON);
}
std::vector<kvz::NoteSummary> sampleNoteRows() {
  return decodeFixture<std::vector<kvz::NoteSummary>>("sampleNoteRowsJSON", sampleNoteRowsJSON);
}

}  // namespace welm::NoteShotFixtures
