#include "KVZCore/Captions/OnDeviceGuard.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "KVZCore/Text/NumericCharacter.h"
#include "KVZCore/Text/Text.h"

namespace kvz::OnDeviceGuard {

namespace {

// The text without its first `count` user-perceived characters.
std::string droppingFirst(std::string_view text, std::size_t count) {
  const std::vector<std::string> characters = text::graphemes(text);
  std::string out;
  for (std::size_t i = count; i < characters.size(); ++i) out += characters[i];
  return out;
}

// One pass over the preambles in their order; true when it dropped anything.
bool stripOnePass(std::string& text) {
  bool dropped = false;
  for (std::string_view preamble : preambles) {
    const std::string lowered = text::nfc(text::lowercased(text));
    const std::string wanted = text::nfc(text::lowercased(preamble));
    if (!lowered.starts_with(wanted)) continue;
    text = text::trimmed(droppingFirst(text, text::graphemeCount(preamble)));
    dropped = true;
  }
  return dropped;
}

}  // namespace

std::string stripPreambles(std::string_view text) {
  std::string out = text::trimmed(text);
  while (stripOnePass(out)) {
  }
  return out;
}

std::set<std::string> numerals(std::string_view text) {
  std::set<std::string> out;
  for (const std::string& character : text::graphemes(text)) {
    if (text::isNumeric(character)) out.insert(text::nfc(character));
  }
  return out;
}

std::string accept(std::string_view output, std::string_view raw) {
  std::string rawLine = text::trimmed(raw);
  std::string candidate = stripPreambles(output);
  if (candidate.empty() || rawLine.empty()) return rawLine;

  const auto rawCount = static_cast<double>(text::graphemeCount(rawLine));
  const auto candidateCount = static_cast<double>(text::graphemeCount(candidate));
  // The growth limit is truncated to whole characters before the slack is added.
  const double limit = std::trunc(rawCount * maxGrowth) + static_cast<double>(growthSlack);
  if (candidateCount > limit) return rawLine;
  if (candidateCount < rawCount * minShrink) return rawLine;

  const std::set<std::string> rawNumerals = numerals(rawLine);
  const std::set<std::string> candidateNumerals = numerals(candidate);
  if (!std::includes(rawNumerals.begin(), rawNumerals.end(), candidateNumerals.begin(), candidateNumerals.end())) {
    return rawLine;  // a number the speaker never said
  }
  return candidate;
}

}  // namespace kvz::OnDeviceGuard
