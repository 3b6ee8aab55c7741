/*
 * Builds the key by which the detector remembers an offered event.
 */
#include "KVZCore/Detection/MeetingEvent.h"

#include "KVZCore/Text/WholeNumberText.h"

namespace kvz {

std::string MeetingEvent::key() const { return id + "@" + text::wholeNumberText(startsAt); }

}  // namespace kvz
