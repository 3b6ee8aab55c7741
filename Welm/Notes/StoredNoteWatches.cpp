/*
 * Keeps a list of recording ids in one settings value. add and remove read the stored list, let
 * PendingNoteWatches work out the new one and write it back whole; no copy is held between calls.
 */
#include "Notes/StoredNoteWatches.h"

#include <QLoggingCategory>
#include <QStringList>

#include "KVZCore/Notes/PendingNoteWatches.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcWatches, "co.quorvanelab.kvz.NoteWatcher")

QString key() {
  const std::string_view name = kvz::PendingNoteWatches::defaultsKey;
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

std::vector<std::string> StoredNoteWatches::ids() const {
  const QVariant stored = defaults_.value(key());
  std::vector<std::string> ids;
  if (!stored.isValid()) return ids;
  switch (stored.metaType().id()) {
    case QMetaType::QStringList:
      for (const QString& id : stored.toStringList()) ids.push_back(id.toStdString());
      return ids;
    case QMetaType::QString:
      // A stored "a1" reads as a list of that one id, and an empty text as no ids.
      if (!stored.toString().isEmpty()) ids.push_back(stored.toString().toStdString());
      return ids;
    case QMetaType::QVariantList:
      for (const QVariant& entry : stored.toList()) {
        if (entry.metaType().id() != QMetaType::QString) {
          qCWarning(lcWatches, "ignoring stored note watches that are not a list of texts");
          // One entry that is not text rejects the whole list, including the ids collected before
          // it.
          return {};
        }
        ids.push_back(entry.toString().toStdString());
      }
      return ids;
    default:
      qCWarning(lcWatches, "ignoring stored note watches that are not a list of texts");
      return ids;
  }
}

void StoredNoteWatches::add(const std::string& recordingId) const {
  if (const auto grown = kvz::PendingNoteWatches::adding(ids(), recordingId)) write(*grown);
}

void StoredNoteWatches::remove(const std::string& recordingId) const {
  // Writes even when the id was not stored. Dropping the last id writes an empty list, which ids()
  // reads as no ids.
  write(kvz::PendingNoteWatches::removing(ids(), recordingId));
}

void StoredNoteWatches::write(const std::vector<std::string>& ids) const {
  QStringList list;
  for (const std::string& id : ids) list.push_back(QString::fromStdString(id));
  defaults_.setValue(key(), list);
}

}  // namespace welm
