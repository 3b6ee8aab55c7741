#include "KVZCore/Notes/MacNotesListInputs.h"

#include "KVZCore/Text/Text.h"

namespace kvz {

std::string MacNotesListInputs::trimmedQuery() const { return text::trimmed(query); }

}  // namespace kvz
