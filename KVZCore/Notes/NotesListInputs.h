#pragma once
// What the notes list store knows when it decides which screen the list window shows.
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Wire/NoteSummary.h"

namespace kvz {

struct NotesListInputs {
  std::vector<NoteSummary> all;                           // every note, as last loaded
  std::string query;                                      // the search field, as typed
  bool searching = false;                                 // a search request is in flight
  std::optional<std::vector<NoteSummary>> searchResults;  // the latest results, server order
  bool loading = false;                                   // the full list is being loaded
  std::optional<std::string> error;                       // the last failure's text

  // The query without white space and line breaks at its ends.
  std::string trimmedQuery() const;
};

}  // namespace kvz
