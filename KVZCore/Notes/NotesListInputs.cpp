/*
 * Trims on each call and leaves the typed query unchanged.
 */
#include "KVZCore/Notes/NotesListInputs.h"

#include "KVZCore/Text/Text.h"

namespace kvz {

std::string NotesListInputs::trimmedQuery() const { return text::trimmed(query); }

}  // namespace kvz
