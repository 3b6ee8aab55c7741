#pragma once
// The fixed instructions and the summary prompt of the on-device cleaner, in Korean or English.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVZCore/Captions/LiveCleanupResponse.h"

namespace kvz::OnDeviceCleanerPrompts {

inline constexpr double temperature = 0.1;

// Korean when the locale's language subtag is "ko", English otherwise.
bool isKorean(std::string_view locale);

// Instructions for repairing one caption line.
std::string repairInstructions(bool korean);
// Instructions for summarising the meeting so far.
std::string summaryInstructions(bool korean);

// "<label>: <text>" per paragraph, joined by newlines: the Korean speaker label for a known code,
// the code itself otherwise.
std::string transcriptLines(const std::vector<LiveCleanupResponse::Paragraph>& paragraphs);

// The summary prompt over non-empty `lines`: with a non-empty previous summary it is labelled and
// the new lines follow under a heading; otherwise the lines alone.
std::string summaryPrompt(std::string_view lines, bool korean, const std::optional<std::string>& previousSummary);

}  // namespace kvz::OnDeviceCleanerPrompts
