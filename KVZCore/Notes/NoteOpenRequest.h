#pragma once
// A request to show a note or the notes list, from a notification, the popover or the list.
#include <string>
#include <variant>

namespace kvz {

struct NoteOpenRequest {
  // A click on a note-ready notification.
  struct Notification {
    std::string noteId;
    friend bool operator==(const Notification&, const Notification&) = default;
  };
  // The popover's action on the current meeting job's note.
  struct MenuCurrentNote {
    std::string noteId;
    friend bool operator==(const MenuCurrentNote&, const MenuCurrentNote&) = default;
  };
  // A row of the popover's recent notes.
  struct RecentRow {
    std::string noteId;
    friend bool operator==(const RecentRow&, const RecentRow&) = default;
  };
  // A row picked in the notes list window.
  struct ListRow {
    std::string noteId;
    friend bool operator==(const ListRow&, const ListRow&) = default;
  };
  // The popover's "see all" row.
  struct AllNotes {
    friend bool operator==(const AllNotes&, const AllNotes&) = default;
  };

  std::variant<Notification, MenuCurrentNote, RecentRow, ListRow, AllNotes> value;

  friend bool operator==(const NoteOpenRequest&, const NoteOpenRequest&) = default;
};

}  // namespace kvz
