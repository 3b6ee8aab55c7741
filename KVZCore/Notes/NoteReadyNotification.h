#pragma once
// The content of the notification that tells the user a note is ready.
#include <cstddef>
#include <string>
#include <string_view>

#include "KVZCore/Wire/JsonCodec.h"

namespace kvz {

struct NoteReadyNotification {
  std::string identifier;  // "note-" and the note id; a second one for the same note replaces it
  std::string title;
  std::string body;
  std::string_view category;
  Json userInfo;  // {"noteId": <note id>}, which a click opens
  bool defaultSound = true;

  // The most user-perceived characters of a note's title in the notification, about the three lines
  // the popover shows of it; a longer title ends in "…" there.
  static constexpr std::size_t titleCharacterLimit = 60;

  // For a note and its title (empty when the note could not be fetched).
  static NoteReadyNotification forNote(std::string_view noteId, std::string_view noteTitle);

  friend bool operator==(const NoteReadyNotification&, const NoteReadyNotification&) = default;
};

}  // namespace kvz
