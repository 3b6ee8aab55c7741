/*
 * Lists, names and renames a note's speakers. Labels are collected from samples, speakers, turns
 * and action items, and unnamedLabels filters that listing through displayName. A rename takes two
 * steps: renameMap builds the full map of names, and applyingNames turns such a map back into the
 * speakers of a copied note.
 */
#include "KVZCore/Notes/SpeakerNaming.h"

#include <algorithm>

namespace kvz::SpeakerNaming {

namespace {

template <class T>
const std::vector<T>& orEmpty(const std::optional<std::vector<T>>& list) {
  // The function returns a reference, so the empty list must outlive the call; a plain local would
  // dangle.
  static const std::vector<T> kEmpty;
  return list ? *list : kEmpty;
}

// Appends the trimmed text when it is not blank and not taken yet.
void takeTrimmed(std::string_view text, LabelSet& taken, std::vector<std::string>& out) {
  std::string label = text::trimmed(text);
  if (label.empty() || taken.contains(label)) return;
  taken.insert(label);
  out.push_back(std::move(label));
}

}  // namespace

std::vector<std::string> labels(const NoteDetail& note, const std::vector<SpeakerTurn>& turns) {
  std::vector<std::string> result;
  LabelSet taken;
  for (const auto& sample : orEmpty(note.speakerSamples)) takeTrimmed(sample.label, taken, result);

  // The rest is gathered untrimmed and sorted untrimmed, so " 2A" sorts before "1A".
  std::vector<std::string> others;
  const auto gather = [&](const std::string& label) {
    // Only sample labels are taken at this point. Repeats among the others, and untrimmed forms
    // such as " 2A" of a taken "2A", get through here and are dropped by takeTrimmed below.
    if (!taken.contains(label)) others.push_back(label);
  };
  for (const auto& speaker : orEmpty(note.speakers)) gather(speaker.label);
  for (const auto& turn : turns) gather(turn.speaker);
  for (const auto& item : note.actionItems) {
    if (item.ownerSpeakerLabel) gather(*item.ownerSpeakerLabel);
  }
  std::stable_sort(others.begin(), others.end(), text::CanonicalLess{});
  // With sample "2B" and others "2A", "1A" and " 2A", the sorted order is " 2A", "1A", "2A", and
  // the result is "2B", "2A", "1A".
  for (const auto& label : others) takeTrimmed(label, taken, result);
  return result;
}

std::optional<std::string> displayName(const NoteDetail& note, std::string_view label) {
  return displayName(orEmpty(note.speakers), label);
}

std::optional<std::string> displayName(const std::vector<Speaker>& speakers, std::string_view label) {
  const auto entry = std::find_if(speakers.begin(), speakers.end(),
                                  [&](const Speaker& speaker) { return text::canonicallyEqual(speaker.label, label); });
  if (entry == speakers.end()) return std::nullopt;
  std::string name = text::trimmed(entry->displayName);
  if (name.empty()) return std::nullopt;
  return name;
}

std::vector<std::string> unnamedLabels(const NoteDetail& note, const std::vector<SpeakerTurn>& turns,
                                       const LabelSet& leaveOut) {
  std::vector<std::string> result;
  for (auto& label : labels(note, turns)) {
    // The loop keeps the temporary list alive, so its labels can be moved out once both tests have
    // read them.
    if (!leaveOut.contains(label) && !displayName(note, label)) result.push_back(std::move(label));
  }
  return result;
}

std::string normalizedName(std::string_view name) {
  return text::removingWhiteSpace(text::lowercased(name));
}

std::vector<std::string> nameSuggestions(const NoteDetail& note) {
  LabelSet takenKeys;
  // A speaker "Kim Lee" takes the key "kimlee", which later rules out the suggestion "KIMLEE".
  for (const auto& speaker : orEmpty(note.speakers)) takenKeys.insert(normalizedName(speaker.displayName));
  std::vector<std::string> result;
  for (const auto& suggestion : orEmpty(note.nameSuggestions)) {
    std::string name = text::trimmed(suggestion);
    if (name.empty()) continue;
    // Taking the key also drops a later suggestion with the same key.
    if (!takenKeys.insert(normalizedName(name)).second) continue;
    result.push_back(std::move(name));
  }
  return result;
}

NameMap renameMap(const NoteDetail& note, const std::string& label, std::string_view newName) {
  NameMap names;
  for (const auto& speaker : orEmpty(note.speakers)) names.try_emplace(speaker.label, speaker.displayName);
  // Replace by erasing first, so the key is the label exactly as given, not an earlier spelling of it.
  names.erase(label);
  // A blank new name is stored as an empty value rather than left out; applyingNames then drops
  // that speaker, so the label reads as unnamed again.
  names.emplace(label, text::trimmed(newName));
  return names;
}

NoteDetail applyingNames(const NoteDetail& note, const NameMap& names) {
  std::vector<Speaker> speakers;
  // The map already iterates in text order of its labels.
  for (const auto& [label, name] : names) {
    if (!text::isBlank(name)) speakers.push_back(Speaker{label, name});
  }
  NoteDetail renamed = note;
  renamed.speakers = std::move(speakers);
  return renamed;
}

bool canEdit(const NoteDetail& note, const std::optional<std::string>& userId) {
  // An explicit false from the server wins even when the user owns the note.
  if (note.canEdit) return *note.canEdit;
  // Two missing ids do not count as a match: without an owner or a user the answer is false.
  return note.ownerUserId && !note.ownerUserId->empty() && userId && text::canonicallyEqual(*note.ownerUserId, *userId);
}

}  // namespace kvz::SpeakerNaming
