// Times both note exports (Markdown and plain text) of a three-hour meeting: 5,000 transcript
// turns, 40 action items and a long summary. A copy click runs the export on the UI thread, so the
// two together must stay under 50 ms. For scale, the same run decodes the same note and transcript
// from their JSON, the work that precedes every export.
// Usage: NoteExportBench [rounds]   (default 30; the median round counts)
// Exits 1 when the median of both exports together reaches 50 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Notes/NoteExport.h"
#include "KVZCore/Wire/NoteDetail.h"
#include "KVZCore/Wire/TranscriptResponse.h"
#include "KVZCore/Wire/WireCodec.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBudgetMs = 50;
constexpr int kTurns = 5000;
constexpr int kItems = 40;
constexpr double kMeetingSeconds = 3 * 3600;

const char* const kSentences[] = {
    "다음 분기 출시 일정은 그대로 가져가고, 대신 광고 단가 협상은 한 주 미루는 걸로 하죠.",
    "네, 그럼 제가 자료를 정리해서 금요일까지 공유드리겠습니다.",
    "Let's keep the release scope as it is and revisit the pricing after the pilot.",
    "고객 인터뷰 결과를 보면 온보딩 두 번째 단계에서 이탈이 제일 많았어요.",
    "그 부분은 디자인 팀이랑 한 번 더 맞춰 보고 다음 회의 때 말씀드릴게요.",
    "좋아요.",
};
const char* const kLabels[] = {"1A", "2A", "2B", "2C"};

// Builds the same note on each call, with no clock or random input, so runs differ only in timing.
// The fields cover several cases: CRLF line ends, two bullet markers, items with and without a
// label, and speakers with a name, a blank name or no entry.
kvz::NoteDetail meetingNote() {
  kvz::NoteDetail note{.id = "note-bench", .title = "2026년 4분기 제품 로드맵 점검과 출시 범위 조정"};
  note.createdAt = 1740805500;
  note.recordingId = "rec-bench";
  std::string summary;
  for (int section = 0; section < 12; ++section) {
    summary += "## 논의 " + std::to_string(section + 1) + "\r\n";
    // Fifteen bullets in each of 12 sections give 180 lines; every third starts with "* ", the
    // rest with "- ".
    for (int line = 0; line < 15; ++line) {
      summary += (line % 3 == 0 ? "* " : "- ");
      summary += kSentences[(section + line) % 6];
      summary += "\r\n";
    }
    summary += "\r\n";
  }
  note.summary = summary;
  for (int i = 0; i < kItems; ++i) {
    // Every fourth item has no label, which makes 10 of the 40. The others cycle through 1A, 2A
    // and 2B, so 2C occurs only in the transcript.
    note.actionItems.push_back(kvz::ActionItem{"item-" + std::to_string(i), kSentences[i % 6], i % 3 == 0, (i * 7) % 13,
                                               i % 4 == 3 ? std::nullopt : std::optional<std::string>(kLabels[i % 4])});
  }
  // 2B gets a name of one space, while 1A and 2C are missing from the list.
  note.speakers = std::vector<kvz::Speaker>{{"2A", "김 팀장"}, {"2B", " "}};
  return note;
}

std::vector<kvz::SpeakerTurn> meetingTurns() {
  std::vector<kvz::SpeakerTurn> turns;
  // 10,800 s over 5,000 turns is 2.16 s per turn. Each turn ends 0.1 s before the next begins:
  // turn 1 runs from 2.16 to 4.22.
  const double step = kMeetingSeconds / kTurns;
  for (int i = 0; i < kTurns; ++i) {
    turns.push_back(kvz::SpeakerTurn{i * step, (i + 1) * step - 0.1, kSentences[(i * 5) % 6], kLabels[i % 4]});
  }
  return turns;
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. An even count yields the upper middle
// value: of 30 rounds, the 16th smallest. The vector must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number; the floor of 1 keeps the medians from reading an
  // empty vector.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const kvz::NoteDetail note = meetingNote();
  const kvz::TranscriptResponse transcript{std::nullopt, meetingTurns()};
  const std::string noteJson = kvz::json::serialize(kvz::wire::encode(note));
  const std::string transcriptJson = kvz::json::serialize(kvz::wire::encode(transcript));
  const auto recordedAt = kvz::NoteCopy::recordedAt(note.createdAt);

  std::vector<double> decodeMs, markdownMs, plainMs, bothMs;
  std::size_t bytes = 0;  // keeps the work observable
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    const auto decodedNote = kvz::wire::decodeBytes<kvz::NoteDetail>(noteJson);
    const auto decodedTranscript = kvz::wire::decodeBytes<kvz::TranscriptResponse>(transcriptJson);
    decodeMs.push_back(millisecondsSince(start));
    // The reference points into decodedTranscript, which lives until the round ends. The
    // dereference relies on the transcript above having been built with its turns.
    const auto& turns = *decodedTranscript.segments;

    start = Clock::now();
    const std::string markdown = kvz::NoteExport::markdown(decodedNote, turns, recordedAt);
    markdownMs.push_back(millisecondsSince(start));
    start = Clock::now();
    const std::string plain = kvz::NoteExport::plainText(decodedNote, turns, recordedAt);
    plainMs.push_back(millisecondsSince(start));
    // Summed per round before taking the median, because the median of sums can differ from the
    // sum of medians: 1, 2, 9 and 9, 2, 1 give 10 against 4.
    bothMs.push_back(markdownMs.back() + plainMs.back());
    bytes += markdown.size() + plain.size();
  }

  const double both = median(bothMs);
  const double decode = median(decodeMs);
  std::printf("note JSON %zu bytes, transcript JSON %zu bytes, %d turns, %d items, %d rounds (%zu bytes exported)\n",
              noteJson.size(), transcriptJson.size(), kTurns, kItems, rounds, bytes / static_cast<std::size_t>(rounds));
  std::printf("decode note and transcript (reference): median %.2f ms\n", decode);
  std::printf("markdown export:                        median %.2f ms\n", median(markdownMs));
  std::printf("plain-text export:                      median %.2f ms\n", median(plainMs));
  std::printf("both exports:                           median %.2f ms (%.2fx the decode), budget %.0f ms\n", both,
              both / decode, kBudgetMs);
  // Compares the unrounded value, so 49.996 prints as 50.00 and still passes, while exactly 50
  // fails.
  if (both >= kBudgetMs) {
    std::printf("FAILED: both exports take %.2f ms, budget %.0f ms\n", both, kBudgetMs);
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
