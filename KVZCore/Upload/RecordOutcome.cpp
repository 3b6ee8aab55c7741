/*
 * Compares two outcomes by kind and then by text, where an absent text matches only another absent
 * one.
 */
#include "KVZCore/Upload/RecordOutcome.h"

#include "KVZCore/Text/Text.h"

namespace kvz {

bool operator==(const RecordOutcome& a, const RecordOutcome& b) {
  if (a.kind_ != b.kind_) return false;
  if (!a.text_ || !b.text_) return !a.text_ && !b.text_;
  return text::canonicallyEqual(*a.text_, *b.text_);
}

}  // namespace kvz
