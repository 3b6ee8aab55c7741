/*
 * Drops each open request, whatever it names, and leaves one line in the log.
 */
#include "Shell/NoteOpener.h"

#include <QLoggingCategory>

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcNoteOpener, "co.quorvanelab.kvz.NoteRouter")
}  // namespace

void UnbuiltNoteOpener::open(const kvz::NoteOpenRequest&) {
  qCInfo(lcNoteOpener, "the note windows are not built in this version");
}

}  // namespace welm
