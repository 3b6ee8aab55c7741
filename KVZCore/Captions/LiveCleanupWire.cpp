/*
 * Translates between the caption types and the backend's JSON. Outgoing requests are built key by
 * key using speakerCode, while incoming paragraphs are filtered through speaker, its lenient
 * counterpart. Bad paragraphs are skipped one by one instead of failing the whole response.
 */
#include "KVZCore/Captions/LiveCleanupWire.h"

#include "KVZCore/Text/Text.h"

namespace kvz::LiveCleanupWire {

std::string_view speakerCode(CaptionSpeaker speaker) {
  return speaker == CaptionSpeaker::me ? "me" : "far";
}

std::optional<CaptionSpeaker> speaker(std::string_view code) {
  // Normalising first lets " Far " match "far".
  const std::string normalized = text::lowercased(text::trimmed(code));
  if (normalized == "me") return CaptionSpeaker::me;
  if (normalized == "far") return CaptionSpeaker::farSide;
  return std::nullopt;
}

std::vector<ParsedParagraph> paragraphs(const LiveCleanupResponse& response) {
  std::vector<ParsedParagraph> out;
  for (const LiveCleanupResponse::Paragraph& paragraph : response.paragraphs) {
    const std::optional<CaptionSpeaker> who = speaker(paragraph.speaker);
    // Speakers "me", "host", "far" with text yield two paragraphs, in their original order.
    if (!who) continue;
    std::string trimmed = text::trimmed(paragraph.text);
    if (trimmed.empty()) continue;
    out.emplace_back(*who, std::move(trimmed));
  }
  return out;
}

Json requestBody(const LiveCleanupRequest& request) {
  Json lines = Json::array();
  for (const LiveCleanupLine& line : request.lines) {
    Json object{{"speaker", std::string(speakerCode(line.speaker))}, {"text", line.text}};
    // Tests presence, not value: a start of 0 is written, and an unknown start omits the key
    // instead of sending null.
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

}  // namespace kvz::LiveCleanupWire
