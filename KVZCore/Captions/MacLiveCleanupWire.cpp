/*
 * Builds the same JSON body as LiveCleanupWire, but from the Mac request types. Both describe the
 * same call, so a change to keys or omission rules belongs in both.
 */
#include "KVZCore/Captions/MacLiveCleanupWire.h"

namespace kvz::MacLiveCleanupWire {

std::string_view speakerCode(MacCaptionSpeaker speaker) {
  return speaker == MacCaptionSpeaker::me ? "me" : "far";
}

Json requestBody(const MacLiveCleanupRequest& request) {
  Json lines = Json::array();
  for (const MacLiveCleanupLine& line : request.lines) {
    Json object{{"speaker", std::string(speakerCode(line.speaker))}, {"text", line.text}};
    // A start of 0 is still sent; only an absent one leaves out the key.
    if (line.startSec) object["startSec"] = *line.startSec;
    lines.push_back(std::move(object));
  }
  Json body{{"sessionId", request.sessionId},
            {"seq", request.seq},
            {"locale", request.locale},
            {"lines", std::move(lines)}};
  if (request.previousSummary && !request.previousSummary->empty()) body["previousSummary"] = *request.previousSummary;
  return body;
}

}  // namespace kvz::MacLiveCleanupWire
