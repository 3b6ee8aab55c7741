/*
 * Judges whether a call is complete enough for matching and gives its latest known time.
 */
#include "KVZCore/Meet/MeetCall.h"

namespace kvz {

bool MeetCall::isUsable() const {
  return !selectorsBroken && endedAtMs.has_value() && !participants.empty() && !speakerTimeline.empty();
}

double MeetCall::endOrStartMs() const { return endedAtMs.value_or(startedAtMs); }

}  // namespace kvz
