#include "KVZCore/Captions/MacLiveCleanupWire.h"

#include "KVZCore/Text/Text.h"

namespace kvz::MacLiveCleanupWire {

std::string_view speakerCode(MacCaptionSpeaker speaker) {
  return speaker == MacCaptionSpeaker::me ? "me" : "far";
}

std::optional<MacCaptionSpeaker> speaker(std::string_view code) {
  const std::string normalized = text::lowercased(text::trimmed(code));
  if (normalized == "me") return MacCaptionSpeaker::me;
  if (normalized == "far") return MacCaptionSpeaker::farSide;
  return std::nullopt;
}

std::vector<ParsedParagraph> paragraphs(const MacLiveCleanupResponse& response) {
  std::vector<ParsedParagraph> out;
  for (const MacLiveCleanupResponse::Paragraph& paragraph : response.paragraphs) {
    const std::optional<MacCaptionSpeaker> who = speaker(paragraph.speaker);
    if (!who) continue;
    std::string trimmed = text::trimmed(paragraph.text);
    if (trimmed.empty()) continue;
    out.emplace_back(*who, std::move(trimmed));
  }
  return out;
}

Json requestBody(const MacLiveCleanupRequest& request) {
  Json lines = Json::array();
  for (const MacLiveCleanupLine& line : request.lines) {
    Json object{{"speaker", std::string(speakerCode(line.speaker))}, {"text", line.text}};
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
