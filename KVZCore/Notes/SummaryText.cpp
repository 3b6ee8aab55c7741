/*
 * Picks the summary text and parses it line by line. One section stays open in current while
 * addLine fills it; a heading line or the end of the text closes it through appendIfFilled. For
 * example, "a", "# B", "- c" gives section 0 without heading holding the text "a", and section 1
 * headed "B" with the bullet "c".
 */
#include "KVZCore/Notes/SummaryText.h"

#include "KVZCore/Text/CharacterPrefix.h"
#include "KVZCore/Text/SpaceTrim.h"
#include "KVZCore/Text/Text.h"

namespace kvz::SummaryText {

namespace {

// The pushed section is moved from, so the caller must assign a new one before adding lines. The
// index is set here, which makes the 0 given in addLine a placeholder.
void appendIfFilled(std::vector<SummarySection>& sections, SummarySection& current) {
  // An empty heading still counts: a line "##" alone yields a section.
  if (!current.heading && current.lines.empty()) return;
  current.index = sections.size();
  sections.push_back(std::move(current));
}

std::string_view droppingHashes(std::string_view line) {
  while (text::startsWithCharacters(line, "#")) line.remove_prefix(1);
  return line;
}

void addLine(std::vector<SummarySection>& sections, SummarySection& current, std::string_view piece) {
  const std::string line = text::trimmedSpacesAndTabs(piece);
  if (line.empty()) return;
  if (text::startsWithCharacters(line, "#")) {
    appendIfFilled(sections, current);
    current = SummarySection{0, text::trimmedSpacesAndTabs(droppingHashes(line)), {}};
  } else if (text::startsWithCharacters(line, "- ") || text::startsWithCharacters(line, "* ")) {
    // The line is already trimmed, so a marker always has text after it; a lone "- " arrives as
    // "-" and becomes a plain line.
    current.lines.push_back({SummaryLine::Bullet{text::trimmedSpacesAndTabs(std::string_view(line).substr(2))}});
  } else {
    current.lines.push_back({SummaryLine::Text{line}});
  }
}

}  // namespace

std::optional<std::string> body(const NoteDetail& note) {
  if (note.summary && !text::isBlank(*note.summary)) return note.summary;
  if (!note.presets) return std::nullopt;
  for (const auto& preset : *note.presets) {
    if (preset.type != "basic") continue;
    // Only the first "basic" preset counts, even when its markdown is blank.
    if (preset.markdown && !text::isBlank(*preset.markdown)) return preset.markdown;
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<SummarySection> sections(const std::optional<std::string>& body) {
  std::vector<SummarySection> result;
  if (!body || text::isBlank(*body)) return result;
  const std::string_view all = *body;
  SummarySection current;
  std::size_t start = 0;
  while (true) {
    const std::size_t lineFeed = all.find('\n', start);
    std::string_view piece =
        all.substr(start, lineFeed == std::string_view::npos ? all.size() - start : lineFeed - start);
    // A CR right before the LF belongs to the line end; any other CR stays in the line.
    if (lineFeed != std::string_view::npos && piece.ends_with('\r')) piece.remove_suffix(1);
    addLine(result, current, piece);
    // Checked after addLine so that a last line without a line feed is still parsed.
    if (lineFeed == std::string_view::npos) break;
    start = lineFeed + 1;
  }
  // No heading follows the last section, so it is closed here.
  appendIfFilled(result, current);
  return result;
}

}  // namespace kvz::SummaryText
