/*
 * Assembles instructions and prompt text for the on-device language model, in Korean or English.
 * isKorean turns a locale into the flag that the other functions take, so one flag should serve
 * both the instructions and the prompt of a request. The functions share no state and build their
 * text from their arguments alone.
 */
#include "KVZCore/Captions/OnDeviceCleanerPrompts.h"

#include "KVZCore/Captions/CaptionLocale.h"
#include "KVZCore/Captions/CaptionSpeaker.h"
#include "KVZCore/Captions/LiveCleanupWire.h"

namespace kvz::OnDeviceCleanerPrompts {

namespace {

// Puts a newline between lines and none at the end. The break depends on text already written, so
// an empty first line would add nothing.
std::string joinedLines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (const std::string_view line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace

// Only the language part counts, so the region in "ko-KR" makes no difference.
bool isKorean(std::string_view locale) { return CaptionLocale::languageSubtag(locale) == "ko"; }

// Both versions state the same four rules in the same order, with filler words suited to each
// language, so a rule changed in one needs changing in the other.
std::string repairInstructions(bool korean) {
  if (korean) {
    return joinedLines({
        "당신은 회의 중 기기 안에서 만들어진 자동 자막 한 줄을 고치는 교정자입니다.",
        "1) 말버릇과 군더더기(어, 음, 그, 아, 네네, 뭐)와 같은 말의 반복을 지웁니다.",
        "2) 문맥상 분명히 잘못 인식된 낱말만 바로잡습니다. 확신이 없으면 원문 그대로 둡니다.",
        "3) 내용을 지어내지 않습니다. 말하지 않은 사실, 숫자, 이름, 결론을 덧붙이지 않습니다.",
        "4) 질문에 답하지 않습니다. 설명도 머리말도 붙이지 않고, 고친 문장만 그대로 돌려줍니다.",
    });
  }
  return joinedLines({
      "You repair ONE line of on-device speech-recognition caption text from a meeting.",
      "1) Remove filler words (uh, um, you know, yeah yeah) and stuttered repetitions.",
      "2) Fix a word only when the context makes the mistake certain. Otherwise leave it exactly as it is.",
      "3) Never invent content. Do not add facts, numbers, names or conclusions that were not said.",
      "4) Do not answer the line. Reply with the repaired line only, with no preamble.",
  });
}

std::string summaryInstructions(bool korean) {
  if (korean) {
    return joinedLines({
        "당신은 회의 내용을 요약합니다. 주어진 대화에 있는 내용만 보고 한국어 두 문장 이내로 짧게 요약합니다.",
        "없는 내용을 지어내지 않습니다. 요약문만 돌려줍니다.",
    });
  }
  return joinedLines({
      "You summarise a meeting. Using only what the given lines say, write at most two sentences.",
      "Never invent content. Reply with the summary only.",
  });
}

std::string transcriptLines(const std::vector<LiveCleanupResponse::Paragraph>& paragraphs) {
  std::string out;
  for (const auto& paragraph : paragraphs) {
    if (!out.empty()) out += '\n';
    const std::optional<CaptionSpeaker> speaker = LiveCleanupWire::speaker(paragraph.speaker);
    // An unknown speaker code is kept as the prefix instead of dropping the paragraph: "host"
    // saying "Hi" becomes "host: Hi".
    out += speaker ? std::string(label(*speaker)) : paragraph.speaker;
    out += ": ";
    out += paragraph.text;
  }
  return out;
}

std::string summaryPrompt(std::string_view lines, bool korean, const std::optional<std::string>& previousSummary) {
  // Without an earlier summary the lines go alone, with no headings. With summary "A" and line
  // "Me: Hi", the English prompt is "Summary so far: A", a blank line, "New lines:" and "Me: Hi".
  if (!previousSummary || previousSummary->empty()) return std::string(lines);
  std::string out = korean ? "지금까지 요약: " : "Summary so far: ";
  out += *previousSummary;
  out += "\n\n";
  out += korean ? "새 대화:" : "New lines:";
  out += '\n';
  out += lines;
  return out;
}

}  // namespace kvz::OnDeviceCleanerPrompts
