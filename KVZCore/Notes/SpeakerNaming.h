#pragma once
// How the speakers of a note are listed, named and renamed. Pure functions over a NoteDetail: each
// returns a new value and changes nothing in place.
//
// Labels and names compare by canonical equivalence and sort by text order (code points of the
// composed form); lookups never trim unless a rule says so. A list the note lacks counts as empty.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "KVZCore/Wire/NoteDetail.h"
#include "KVZCore/Wire/SpeakerTurn.h"
#include "KVZCore/Text/Text.h"

namespace kvz::SpeakerNaming {

using LabelSet = std::set<std::string, text::CanonicalLess>;
// Label to display name; iterates in text order of the labels. Sent as the rename request's
// "speakers" object.
using NameMap = std::map<std::string, std::string, text::CanonicalLess>;

// The note's speakers in listing order: the sample speakers first, in the order of their samples,
// then every other label of the speakers, the turns and the action-item owners once, sorted.
// Labels are trimmed; blank ones are left out.
std::vector<std::string> labels(const NoteDetail& note, const std::vector<SpeakerTurn>& turns);

// The trimmed name of the first speaker entry with exactly this label; none when there is no such
// entry or its name is blank (a later entry of the same label does not count).
std::optional<std::string> displayName(const NoteDetail& note, std::string_view label);
// The same over a speaker list alone.
std::optional<std::string> displayName(const std::vector<Speaker>& speakers, std::string_view label);

// The labels of `labels` that have no name and are not in `leaveOut`, in the same order.
std::vector<std::string> unnamedLabels(const NoteDetail& note, const std::vector<SpeakerTurn>& turns,
                                       const LabelSet& leaveOut);

// Lower-cased by the default mapping, then every white-space character removed: the key under
// which two names count as the same.
std::string normalizedName(std::string_view name);

// The server's name suggestions, trimmed, without blanks, without names the note's speakers
// already have and without repeats (all compared by normalized name), in their order.
std::vector<std::string> nameSuggestions(const NoteDetail& note);

// The whole name map of a rename: every speaker's label with its name as it is (the first entry of
// a label wins), then `label` set to the trimmed `newName`.
NameMap renameMap(const NoteDetail& note, const std::string& label, std::string_view newName);

// The note as it will look after a rename: its speakers become the map's entries with a non-blank
// name (names untrimmed), sorted by label; an empty list, not none, when nothing is left.
NoteDetail applyingNames(const NoteDetail& note, const NameMap& names);

// The server's verdict when it gives one; otherwise whether the note has a non-empty owner that
// equals the given user id.
bool canEdit(const NoteDetail& note, const std::optional<std::string>& userId);

}  // namespace kvz::SpeakerNaming
