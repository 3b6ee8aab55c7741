#pragma once
// What the hub and the notification routing use of the note windows: open a note or the list.
// `UnbuiltNoteOpener` answers while the note windows are not part of the application: it opens
// nothing and says so in the log.
#include <QObject>

#include "KVZCore/Notes/NoteOpenRequest.h"

namespace welm {

class NoteOpener : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Main thread. Shows the note (or the list) the request names.
  virtual void open(const kvz::NoteOpenRequest& request) = 0;

 signals:
  void changed();
  // A note or the notes list came from the backend.
  void notesLoaded();
};

class UnbuiltNoteOpener final : public NoteOpener {
  Q_OBJECT

 public:
  using NoteOpener::NoteOpener;
  void open(const kvz::NoteOpenRequest& request) override;
};

}  // namespace welm
