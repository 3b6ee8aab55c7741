#pragma once
// Which screen the notes list window shows.
#include <string>
#include <variant>
#include <vector>

namespace kvz {

struct NotesListState {
  // A search found nothing; the query is trimmed.
  struct NoResults {
    std::string query;
    friend bool operator==(const NoResults&, const NoResults&) = default;
  };
  // The rows, as note ids in display order.
  struct Results {
    std::vector<std::string> ids;
    friend bool operator==(const Results&, const Results&) = default;
  };
  // The failure text, trimmed and not empty, with a reload button.
  struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  struct Loading {
    friend bool operator==(const Loading&, const Loading&) = default;
  };
  // The account has no notes.
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };

  std::variant<NoResults, Results, Failed, Loading, Empty> value;

  friend bool operator==(const NotesListState&, const NotesListState&) = default;
};

}  // namespace kvz
