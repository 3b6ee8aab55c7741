#include "KVZCore/Notes/NoteReadyNotification.h"

#include "KVZCore/Menu/MenuCopy.h"
#include "KVZCore/Notes/NotificationCategories.h"

namespace kvz {

NoteReadyNotification NoteReadyNotification::forNote(std::string_view noteId, std::string_view noteTitle) {
  return NoteReadyNotification{"note-" + std::string(noteId),
                               MenuCopy::noteReady(noteTitle),
                               std::string(MenuCopy::tapToOpen),
                               NotificationCategories::noteReady,
                               Json{{"noteId", std::string(noteId)}},
                               true};
}

}  // namespace kvz
