#pragma once
// How a speaker label reads in a note, whose label is the user's own, and which speakers may be
// renamed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVZCore/Wire/NoteDetail.h"
#include "KVZCore/Wire/Speaker.h"
#include "KVZCore/Wire/SpeakerTurn.h"

namespace kvz::SpeakerDisplay {

// The label of the user's own channel.
inline constexpr std::string_view meLabel = "1A";

// Whether the trimmed label is exactly "1A" (case matters).
bool isMe(std::string_view label);

// First rule that applies to the trimmed label: "1A" reads "나"; a label the speakers name (first
// entry of that label, name not blank) reads that name, trimmed; "2" followed by letters only
// reads "상대 " and the letters; any other label reads "화자 " and the label; an empty one "상대".
// Characters here are user-perceived ones: "2" with a combining mark is no "2".
std::string name(std::string_view label, const std::optional<std::vector<Speaker>>& speakers);

// The note's speaker labels in listing order, without the user's own.
std::vector<std::string> renameCandidates(const NoteDetail& detail, const std::vector<SpeakerTurn>& turns);

}  // namespace kvz::SpeakerDisplay
