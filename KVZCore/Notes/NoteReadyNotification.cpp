#include "KVZCore/Notes/NoteReadyNotification.h"

#include "KVZCore/Menu/MacMenuCopy.h"
#include "KVZCore/Notes/MacNotificationCategories.h"

namespace kvz {

NoteReadyNotification NoteReadyNotification::forNote(std::string_view noteId, std::string_view noteTitle) {
  return NoteReadyNotification{"note-" + std::string(noteId),
                               MacMenuCopy::noteReady(noteTitle),
                               std::string(MacMenuCopy::tapToOpen),
                               MacNotificationCategories::noteReady,
                               Json{{"noteId", std::string(noteId)}},
                               true};
}

}  // namespace kvz
