/*
 * Compares two finished recordings field by field; ids that differ in bytes still match when
 * canonically equivalent, such as composed and decomposed accents.
 */
#include "KVZCore/Recording/FinishedRecording.h"

#include "KVZCore/Text/Text.h"

namespace kvz {

bool operator==(const FinishedRecording& a, const FinishedRecording& b) {
  return text::canonicallyEqual(a.id, b.id) && a.fileURL == b.fileURL && a.duration == b.duration &&
         a.startedAt == b.startedAt && a.recovered == b.recovered && a.micSilenceSeconds == b.micSilenceSeconds &&
         a.systemSilenceSeconds == b.systemSilenceSeconds;
}

}  // namespace kvz
