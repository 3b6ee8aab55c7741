#pragma once
// Which text is a note's summary body, and how it splits into sections of headings, bullets and
// plain lines.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVZCore/Notes/SummarySection.h"
#include "KVZCore/Wire/NoteDetail.h"

namespace kvz::SummaryText {

// The summary as received when it is not blank; else the markdown of the first "basic" preset when
// that is not blank; else none.
std::optional<std::string> body(const NoteDetail& note);

// Lines split at LF (CR LF counts as LF; a lone CR stays in its line), trimmed of spaces and tabs,
// empty ones skipped. "#" starts a section headed by the line without its leading "#"s; "- " and
// "* " start a bullet; everything else is a plain line. Markers count as whole characters. No
// section lacks both heading and lines, and each index is the section's position.
std::vector<SummarySection> sections(const std::optional<std::string>& body);

}  // namespace kvz::SummaryText
