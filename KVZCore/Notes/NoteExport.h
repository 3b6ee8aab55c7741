#pragma once
// A whole note as Markdown or plain text for the pasteboard, and the display rules the note view
// shares with the export: the title fallback, turn timestamps, action-item order and the length.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVZCore/Wire/ActionItem.h"
#include "KVZCore/Wire/NoteDetail.h"
#include "KVZCore/Wire/SpeakerTurn.h"

namespace kvz::NoteExport {

// The trimmed title, or "제목 없는 회의" when that is empty.
std::string titleOrUntitled(const NoteDetail& note);

// "00:07", "59:59", "1:00:00", "12:03:09" of whole seconds rounded down. Negative, NaN, infinite
// and values from 2^63 seconds on read "00:00".
std::string timestamp(double seconds);

// A copy of the note's action items by orderIndex ascending; equal indexes keep the server's order.
std::vector<ActionItem> orderedActionItems(const NoteDetail& note);

// The title, the recorded-at line, the summary body, the action items and the turns, each block
// after an empty line, ending with a line feed. Line breaks inside the title, an item's text, a
// speaker's name and a turn's text become one space each, so every one of those stays on its line
// and cannot forge a heading or a ticked item; the summary body keeps its line breaks.
std::string markdown(const NoteDetail& detail, const std::vector<SpeakerTurn>& turns,
                     const std::optional<std::string>& recordedAt);

// The Markdown text with every line rewritten by plainTextLine.
std::string plainText(const NoteDetail& detail, const std::vector<SpeakerTurn>& turns,
                      const std::optional<std::string>& recordedAt);

// One Markdown line as plain text: leading "#"s go, spaces and tabs are trimmed, "- [x] " becomes
// "완료 ", "- [ ] " becomes "할 일 " and a "- " marker goes. Markers count as whole characters.
std::string plainTextLine(std::string_view line);

// "12분 분량" or "1분 미만 분량" from the first turn's start to the last turn's end (from 0 without
// a first turn); none without a last turn and for a length under 1 s, NaN or infinite, or beyond
// a signed 64-bit count of minutes.
std::optional<std::string> durationText(const SpeakerTurn* first, const SpeakerTurn* last);

}  // namespace kvz::NoteExport
