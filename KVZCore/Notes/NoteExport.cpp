/*
 * Builds a note's Markdown block by block into one string and derives the plain text from that
 * finished string, line by line. The two are therefore coupled: a list marker changed in the
 * Markdown writers must also change in plainTextLine. One SpeakerNames cache lives for the length
 * of a markdown call and is shared by the action items and the turns, so a label reads the same in
 * both.
 */
#include "KVZCore/Notes/NoteExport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Notes/SummaryText.h"
#include "KVZCore/Notes/SpeakerDisplay.h"
#include "KVZCore/Text/CharacterPrefix.h"
#include "KVZCore/Text/SpaceTrim.h"
#include "KVZCore/Text/Text.h"

namespace kvz::NoteExport {

namespace {

// 2^63: the first double a signed 64-bit integer cannot hold.
constexpr double kInt64Limit = 9223372036854775808.0;

// Pads with one zero at most. Its callers pass remainders from 0 to 59, so the result has exactly
// two digits.
std::string twoDigits(std::int64_t value) {
  std::string out = std::to_string(value);
  return out.size() < 2 ? "0" + out : out;
}

// Appends `text` with each CR LF, lone CR and lone LF as one space.
void appendOnOneLine(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // Steps over the LF of a CR LF pair so that the pair adds a single space: "a\r\nb" gives "a
      // b", while "a\n\nb" gets two spaces.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += c;
    }
  }
}

// Names of the labels met so far; a transcript has thousands of turns but few speakers.
class SpeakerNames {
 public:
  explicit SpeakerNames(const NoteDetail& note) : note_(note) {}

  // Resolves a label on first sight and answers from the map afterwards. The returned reference
  // survives later insertions, since an unordered_map does not move its elements when it rehashes.
  const std::string& operator()(const std::string& label) {
    auto found = names_.find(label);
    if (found == names_.end()) found = names_.emplace(label, SpeakerDisplay::name(label, note_.speakers)).first;
    return found->second;
  }

 private:
  // Borrowed, not copied: the note must outlive this object.
  const NoteDetail& note_;
  std::unordered_map<std::string, std::string> names_;
};

void appendActionItems(std::string& out, const NoteDetail& detail, SpeakerNames& names) {
  if (detail.actionItems.empty()) return;
  // The previous block already ended its own line, so this leading line feed produces the empty
  // line between blocks. It is written only after the emptiness check, so a note without items
  // gets neither gap nor heading.
  out += "\n## ";
  out += NoteCopy::actionItemsTitle;
  out += '\n';
  for (const ActionItem& item : orderedActionItems(detail)) {
    out += item.checked ? "- [x] " : "- [ ] ";
    appendOnOneLine(out, item.text);
    if (item.ownerSpeakerLabel) {
      out += " (";
      appendOnOneLine(out, names(*item.ownerSpeakerLabel));
      out += ')';
    }
    out += '\n';
  }
}

void appendTurns(std::string& out, const std::vector<SpeakerTurn>& turns, SpeakerNames& names) {
  if (turns.empty()) return;
  out += "\n## ";
  out += NoteCopy::transcriptTitle;
  out += '\n';
  for (const SpeakerTurn& turn : turns) {
    out += "- ";
    out += timestamp(turn.start);
    out += ' ';
    appendOnOneLine(out, names(turn.speaker));
    out += ": ";
    appendOnOneLine(out, turn.text);
    out += '\n';
  }
}

}  // namespace

std::string titleOrUntitled(const NoteDetail& note) {
  std::string title = text::trimmed(note.title);
  if (title.empty()) return std::string(NoteCopy::untitled);
  return title;
}

std::string timestamp(double seconds) {
  // NaN fails both tests; an infinite or huge value has no whole-second count to show.
  if (!(seconds >= 0) || seconds >= kInt64Limit) seconds = 0;
  // Safe to convert only because the range check came first. For 3725.9 whole is 3725, minutes
  // 3725 % 3600 / 60 = 2 and rest 5, which gives "1:02:05"; the hours are not padded.
  const auto whole = static_cast<std::int64_t>(std::floor(seconds));
  const std::int64_t minutes = whole % 3600 / 60;
  const std::int64_t rest = whole % 60;
  if (whole < 3600) return twoDigits(minutes) + ":" + twoDigits(rest);
  return std::to_string(whole / 3600) + ":" + twoDigits(minutes) + ":" + twoDigits(rest);
}

std::vector<ActionItem> orderedActionItems(const NoteDetail& note) {
  std::vector<ActionItem> items = note.actionItems;
  std::stable_sort(items.begin(), items.end(),
                   [](const ActionItem& a, const ActionItem& b) { return a.orderIndex < b.orderIndex; });
  return items;
}

std::string markdown(const NoteDetail& detail, const std::vector<SpeakerTurn>& turns,
                     const std::optional<std::string>& recordedAt) {
  SpeakerNames names(detail);
  std::string out;
  out += "# ";
  appendOnOneLine(out, titleOrUntitled(detail));
  out += '\n';
  if (recordedAt && !recordedAt->empty()) {
    out += *recordedAt;
    out += '\n';
  }
  if (const auto body = SummaryText::body(detail)) {
    out += '\n';
    out += text::trimmed(*body);
    out += '\n';
  }
  appendActionItems(out, detail, names);
  appendTurns(out, turns, names);
  return out;
}

std::string plainText(const NoteDetail& detail, const std::vector<SpeakerTurn>& turns,
                      const std::optional<std::string>& recordedAt) {
  const std::string source = markdown(detail, turns, recordedAt);
  // Views into source, which has to stay alive and unchanged through the loop.
  const std::string_view all = source;
  std::string out;
  out.reserve(all.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t lineFeed = all.find('\n', start);
    out += plainTextLine(all.substr(start, lineFeed == std::string_view::npos ? all.size() - start : lineFeed - start));
    // Markdown ends with a line feed, so the last piece is empty and adds nothing, and the text
    // keeps its final line feed.
    if (lineFeed == std::string_view::npos) break;
    out += '\n';
    start = lineFeed + 1;
  }
  return out;
}

std::string plainTextLine(std::string_view line) {
  // Hashes go before trimming, so a line of spaces and then "#" keeps its "#".
  while (text::startsWithCharacters(line, "#")) line.remove_prefix(1);
  const std::string trimmed = text::trimmedSpacesAndTabs(line);
  const std::string_view rest = trimmed;
  // Both checkbox markers start with "- ", so they must be tested before the bare one; otherwise
  // "- [x] Call" would come out as "[x] Call". The 6 is the length of either checkbox marker.
  if (text::startsWithCharacters(rest, "- [x] ")) return "완료 " + std::string(rest.substr(6));
  if (text::startsWithCharacters(rest, "- [ ] ")) {
    return std::string(NoteCopy::actionItemsTitle) + " " + std::string(rest.substr(6));
  }
  if (text::startsWithCharacters(rest, "- ")) return std::string(rest.substr(2));
  return trimmed;
}

std::optional<std::string> durationText(const SpeakerTurn* first, const SpeakerTurn* last) {
  if (last == nullptr) return std::nullopt;
  const double length = first != nullptr ? last->end - first->start : last->end;
  // Written as a negated "at least" so that NaN is rejected here too.
  if (!(length >= 1) || !std::isfinite(length)) return std::nullopt;
  // Rounds to the nearest minute, halves upward: 90 s is 1.5 and reads "2분 분량", 30 s reads "1분
  // 분량", and 29 s rounds to 0 and takes the under-a-minute text.
  const double minutes = std::round(length / 60);
  // Has to precede the cast below, which is undefined for a double outside the int64_t range.
  if (minutes >= kInt64Limit) return std::nullopt;
  if (minutes < 1) return "1분 미만 분량";
  return std::to_string(static_cast<std::int64_t>(minutes)) + "분 분량";
}

}  // namespace kvz::NoteExport
