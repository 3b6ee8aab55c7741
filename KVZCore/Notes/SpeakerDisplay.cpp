#include "KVZCore/Notes/SpeakerDisplay.h"

#include <algorithm>

#include "KVZCore/Notes/NoteCopy.h"
#include "KVZCore/Notes/SpeakerNaming.h"
#include "KVZCore/Text/CharacterClass.h"
#include "KVZCore/Text/CharacterPrefix.h"
#include "KVZCore/Text/Text.h"

namespace kvz::SpeakerDisplay {

namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Every user-perceived character is a letter. ASCII text is one character per byte for this test
// (CR LF, its only multi-byte character, is no letter either way), so it needs no segmentation.
bool isLetters(std::string_view text) {
  if (isAscii(text)) return std::all_of(text.begin(), text.end(), isAsciiLetter);
  const std::vector<std::string> characters = text::graphemes(text);
  return std::all_of(characters.begin(), characters.end(), [](const std::string& c) { return text::isLetter(c); });
}

// The letters after a far-side label's leading "2", when that is what the label is.
std::optional<std::string_view> farSideLetters(std::string_view label) {
  if (!text::startsWithCharacters(label, "2")) return std::nullopt;
  const std::string_view letters = label.substr(1);
  if (letters.empty() || !isLetters(letters)) return std::nullopt;
  return letters;
}

}  // namespace

bool isMe(std::string_view label) { return text::trimmed(label) == meLabel; }

std::string name(std::string_view label, const std::optional<std::vector<Speaker>>& speakers) {
  const std::string trimmed = text::trimmed(label);
  if (trimmed == meLabel) return std::string(NoteCopy::me);
  if (speakers) {
    if (auto named = SpeakerNaming::displayName(*speakers, trimmed)) return std::move(*named);
  }
  if (const auto letters = farSideLetters(trimmed)) {
    return std::string(NoteCopy::otherSide) + " " + std::string(*letters);
  }
  if (!trimmed.empty()) return "화자 " + trimmed;
  return std::string(NoteCopy::otherSide);
}

std::vector<std::string> renameCandidates(const NoteDetail& detail, const std::vector<SpeakerTurn>& turns) {
  std::vector<std::string> labels = SpeakerNaming::labels(detail, turns);
  std::erase_if(labels, [](const std::string& label) { return isMe(label); });
  return labels;
}

}  // namespace kvz::SpeakerDisplay
