#include "KVZCore/Notes/NoteReadyNotification.h"

#include "KVZCore/Menu/MenuCopy.h"
#include "KVZCore/Notes/NotificationCategories.h"
#include "KVZCore/Text/Text.h"

namespace kvz {

namespace {

// Notification servers grow a box to hold the whole title, past the screen's edge for a long one.
std::string shortened(std::string_view title) {
  const std::string whole = text::trimmed(title);
  if (text::graphemeCount(whole) <= NoteReadyNotification::titleCharacterLimit) return whole;
  return text::trimmed(text::prefix(whole, NoteReadyNotification::titleCharacterLimit)) + "…";
}

}  // namespace

NoteReadyNotification NoteReadyNotification::forNote(std::string_view noteId, std::string_view noteTitle) {
  return NoteReadyNotification{"note-" + std::string(noteId),
                               MenuCopy::noteReady(shortened(noteTitle)),
                               std::string(MenuCopy::tapToOpen),
                               NotificationCategories::noteReady,
                               Json{{"noteId", std::string(noteId)}},
                               true};
}

}  // namespace kvz
