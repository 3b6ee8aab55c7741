/*
 * Turns whatever is typed into the code field into code characters, judges them and lays them out
 * again. Input passes first through normalizedCharacters, which trims, upper-cases, splits and
 * drops separators; validate reports the first problem in that list, while canonical silently
 * keeps what fits. The field itself goes through edit, which rebuilds the text with canonical and
 * display and carries the caret over as a number of code characters. Nothing is stored between
 * calls, so edit needs the previous text from its caller.
 */
#include "KVZCore/Account/PairingCodeInput.h"

#include <algorithm>
#include <vector>

#include "KVZCore/Text/Text.h"

namespace kvz {

namespace {

bool inAlphabet(std::string_view character) {
  // The size test rejects multi-byte characters before the byte lookup. Lower-case letters fail
  // too, so callers pass upper-cased text.
  return character.size() == 1 && PairingCodeInput::alphabet.find(character[0]) != std::string_view::npos;
}

bool isDropped(std::string_view character) {
  return character == "-" || character == "_" || text::isBlank(character);
}

std::vector<std::string> normalizedCharacters(std::string_view raw) {
  std::vector<std::string> kept;
  for (std::string& character : text::graphemes(text::uppercased(text::trimmed(raw)))) {
    if (!isDropped(character)) kept.push_back(std::move(character));
  }
  return kept;
}

std::string join(const std::vector<std::string>& characters) {
  std::string out;
  for (const std::string& character : characters) out += character;
  return out;
}

int alphabetCount(std::string_view raw) {
  const auto characters = normalizedCharacters(raw);
  // Not capped at 8, unlike canonical, so the result can exceed the length of the code.
  return static_cast<int>(std::count_if(characters.begin(), characters.end(),
                                        [](const std::string& c) { return inAlphabet(c); }));
}

int characterCount(std::string_view raw) { return static_cast<int>(text::graphemeCount(raw)); }

}  // namespace

std::string PairingCodeInput::Problem::message() const {
  switch (kind_) {
    case Kind::tooShort:
    case Kind::tooLong:
      return "코드는 8자리예요.";
    case Kind::badCharacter:
      return "'" + character_ + "'는 코드에 없는 글자예요.";
    case Kind::empty:
      // Leaves the switch for the return below, which also keeps the function defined for a value
      // outside the enumerators.
      break;
  }
  return "코드를 입력해 주세요.";
}

bool PairingCodeInput::Problem::operator==(const Problem& other) const {
  // The factories set an unused payload to 0 or empty, so comparing all three fields is right for
  // every kind.
  return kind_ == other.kind_ && have_ == other.have_ && text::canonicallyEqual(character_, other.character_);
}

PairingCodeInput::Entry::Entry(std::string shown, int insertion) : text(std::move(shown)) {
  // Reads the member, which is already initialised; the parameter has been moved from.
  caret = std::clamp(insertion, 0, characterCount(text));
}

PairingCodeInput::Entry::Entry(std::string_view raw) : Entry(display(raw), 0) {
  // The end is known only once display has built the text, hence the provisional 0 above.
  caret = characterCount(text);
}

bool PairingCodeInput::Entry::operator==(const Entry& other) const {
  return caret == other.caret && text::canonicallyEqual(text, other.text);
}

std::string PairingCodeInput::normalize(std::string_view text) { return join(normalizedCharacters(text)); }

std::optional<PairingCodeInput::Problem> PairingCodeInput::validate(std::string_view text) {
  const auto characters = normalizedCharacters(text);
  if (characters.empty()) return Problem::empty();
  for (const std::string& character : characters) {
    // Checked before the length: "abcd-10" reports '1', not six characters.
    if (!inAlphabet(character)) return Problem::badCharacter(character);
  }
  const int have = static_cast<int>(characters.size());
  if (have < length) return Problem::tooShort(have);
  if (have > length) return Problem::tooLong(have);
  return std::nullopt;
}

std::string PairingCodeInput::canonical(std::string_view text) {
  std::string code;
  for (const std::string& character : normalizedCharacters(text)) {
    // Bytes equal characters here, because only one-byte alphabet characters are appended.
    if (static_cast<int>(code.size()) == length) break;
    if (inAlphabet(character)) code += character;
  }
  return code;
}

std::string PairingCodeInput::display(std::string_view text) {
  const std::string code = canonical(text);  // alphabet only, so one byte per character
  if (code.size() < 5) return code;
  return code.substr(0, 4) + std::string(separator) + code.substr(4);
}

std::string PairingCodeInput::stripDashes(std::string_view text) {
  std::string out;
  for (const std::string& character : text::graphemes(text)) {
    // Compares whole characters, so a dash joined with a combining mark stays.
    if (character != separator) out += character;
  }
  return out;
}

// Characters outside the alphabet count as well: "ABCD-EFG1" is complete, yet validate rejects it.
bool PairingCodeInput::isComplete(std::string_view text) { return characterCount(stripDashes(text)) == length; }

PairingCodeInput::Entry PairingCodeInput::edit(std::string_view previous, std::string_view typed, int caret) {
  const auto typedCharacters = text::graphemes(typed);
  const int typedCount = static_cast<int>(typedCharacters.size());
  // Keeps the loop below inside typedCharacters, also for a negative caret.
  caret = std::clamp(caret, 0, typedCount);

  std::string code = canonical(typed);
  std::string beforeCaret;
  for (int i = 0; i < caret; ++i) beforeCaret += typedCharacters[static_cast<std::size_t>(i)];
  int codeCaret = alphabetCount(beforeCaret);

  // Deleting only the dash takes the code character in front of it along.
  if (canonical(previous) == code && typedCount < characterCount(previous) && codeCaret > 0) {
    // Removing the dash from "ABCD-EFGH" gives "ABCDEFGH" with caret 4; the caret drops to 3, D is
    // erased and the field shows "ABCE-FGH".
    --codeCaret;
    if (codeCaret < static_cast<int>(code.size())) code.erase(static_cast<std::size_t>(codeCaret), 1);
  }

  const int codeLength = static_cast<int>(code.size());
  // Characters typed past the eighth are cut from the code but still counted in codeCaret.
  int position = std::min(codeCaret, codeLength);
  // Caret 4 in a five-character code becomes 5, so it lands behind the dash; a four-character code
  // has no dash and keeps 4.
  if (position >= 4 && codeLength >= 5) ++position;  // past the dash
  return Entry(display(code), position);
}

}  // namespace kvz
