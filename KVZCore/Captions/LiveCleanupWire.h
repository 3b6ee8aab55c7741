#pragma once
// Conversions of the live-cleanup call: the speaker's wire code, the request's JSON object and the
// response's usable paragraphs.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "KVZCore/Wire/JsonCodec.h"
#include "KVZCore/Captions/CaptionSpeaker.h"
#include "KVZCore/Captions/LiveCleanupRequest.h"
#include "KVZCore/Captions/LiveCleanupResponse.h"

namespace kvz::LiveCleanupWire {

// "me" for me, "far" for the far side (never the speaker's own raw value "farSide").
std::string_view speakerCode(CaptionSpeaker speaker);

// The speaker of a wire code, read leniently: trimmed and lower-cased, "me" or "far"; none for
// anything else, the raw value "farSide" included.
std::optional<CaptionSpeaker> speaker(std::string_view code);

// A response paragraph the transcript can take: a known speaker and a trimmed, non-empty text.
using ParsedParagraph = std::pair<CaptionSpeaker, std::string>;

// The response's paragraphs in order, without those of an unknown speaker or a blank text. The
// summary is left to the caller.
std::vector<ParsedParagraph> paragraphs(const LiveCleanupResponse& response);

// The body of POST /v1/live/cleanup: "sessionId", "seq", "locale", "lines" (each with "speaker",
// "text" and "startSec" only when the line has a start) and "previousSummary" only when present
// and not empty. Never fails; a non-finite start fails later, when the body is serialised.
Json requestBody(const LiveCleanupRequest& request);

}  // namespace kvz::LiveCleanupWire
