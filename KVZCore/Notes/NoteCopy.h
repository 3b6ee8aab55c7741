#pragma once
// Korean texts of the note window, the notes list window and the popover's note rows, and the
// functions that fill numbers and dates into them. Views and stores never spell a text themselves.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvz::NoteCopy {

inline constexpr std::string_view me = "나";
inline constexpr std::string_view otherSide = "상대";
inline constexpr std::string_view untitled = "제목 없는 회의";
inline constexpr std::string_view noteWindowTitle = "회의록";
inline constexpr std::string_view listWindowTitle = "회의록 전체";
inline constexpr std::string_view seeAll = "전체 보기";
inline constexpr std::string_view loading = "회의록을 불러오고 있어요";
inline constexpr std::string_view loadFailed = "회의록을 불러오지 못했어요";
inline constexpr std::string_view notFound = "이 회의록을 찾을 수 없어요";
inline constexpr std::string_view retry = "다시 불러오기";
inline constexpr std::string_view processingHint = "다 되면 이 창에서 바로 보여드려요.";
inline constexpr std::string_view summaryTitle = "요약";
inline constexpr std::string_view actionItemsTitle = "할 일";
inline constexpr std::string_view transcriptTitle = "대화 내용";
inline constexpr std::string_view speakersTitle = "화자";
inline constexpr std::string_view noSummary = "요약이 아직 없어요";
inline constexpr std::string_view noActionItems = "할 일로 뽑은 내용이 없어요";
inline constexpr std::string_view noTranscript = "대화 내용이 아직 없어요";
inline constexpr std::string_view copyMarkdown = "마크다운으로 복사";
inline constexpr std::string_view copyText = "텍스트로 복사";
inline constexpr std::string_view copied = "복사했어요";
inline constexpr std::string_view openInWeb = "웹에서 열기";
inline constexpr std::string_view rename = "이름 바꾸기";
inline constexpr std::string_view renameHint = "상대 이름을 적으면 회의록 전체에 반영돼요.";
inline constexpr std::string_view renameFailed = "이름을 저장하지 못했어요";
inline constexpr std::string_view checkFailed = "체크를 저장하지 못했어요";
inline constexpr std::string_view save = "저장";
inline constexpr std::string_view cancel = "취소";
inline constexpr std::string_view searchPlaceholder = "회의록 검색";
inline constexpr std::string_view emptyTitle = "아직 만든 회의록이 없어요";
inline constexpr std::string_view emptyHint = "녹음을 멈추면 여기에 쌓여요.";
inline constexpr std::string_view pickNote = "왼쪽에서 회의록을 골라 주세요";
inline constexpr std::string_view noResultsHint = "다른 말로 찾아보세요.";
inline constexpr std::string_view clearSearch = "검색 지우기";

// "‘" + the query unchanged + "’와 맞는 회의록이 없어요" (typographic single quotes).
std::string noResults(std::string_view query);

// The local date and time of an instant, "2025년 3월 1일 오후 2:05"; none for none, zero, negative,
// NaN or infinite seconds and past the year 9999. Never depends on the locale.
std::optional<std::string> recordedAt(std::optional<double> secondsSince1970);

// The same without the year, "3월 1일 오후 2:05", for list rows.
std::optional<std::string> listDate(std::optional<double> secondsSince1970);

// The present, non-empty texts (not trimmed) joined by ", "; none when neither is left.
std::optional<std::string> metaLine(const std::optional<std::string>& first, const std::optional<std::string>& second);

// "5개 중 2개 했어요"; the no-action-items text when there are none.
std::string actionItemsProgress(std::int64_t done, std::int64_t total);

// "3명".
std::string people(std::int64_t count);
// Under the rename field once an edit did not fit: "이름은 {limit}자까지 쓸 수 있어요."
std::string nameLimitHint(std::int64_t limit);

}  // namespace kvz::NoteCopy
