#pragma once
// Conversions of the live-cleanup call: the speaker's wire code and the request's JSON object.
#include <string_view>

#include "KVZCore/Wire/JsonCodec.h"
#include "KVZCore/Captions/MacCaptionSpeaker.h"
#include "KVZCore/Captions/MacLiveCleanupRequest.h"

namespace kvz::MacLiveCleanupWire {

// "me" for me, "far" for the far side (never the speaker's own raw value "farSide").
std::string_view speakerCode(MacCaptionSpeaker speaker);

// The body of POST /v1/live/cleanup: "sessionId", "seq", "locale", "lines" (each with "speaker",
// "text" and "startSec" only when the line has a start) and "previousSummary" only when present
// and not empty. Never fails; a non-finite start fails later, when the body is serialised.
Json requestBody(const MacLiveCleanupRequest& request);

}  // namespace kvz::MacLiveCleanupWire
