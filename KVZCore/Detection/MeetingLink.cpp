/*
 * Finds the meeting service by searching texts for known host names; text order outranks host
 * order, so a Zoom link in the first text beats a Meet link in the second.
 */
#include "KVZCore/Detection/MeetingLink.h"

#include "KVZCore/Text/Text.h"

namespace kvz {

std::optional<MeetingPlatform> MeetingLink::platform(const std::vector<std::optional<std::string>>& texts) {
  for (const auto& candidate : texts) {
    if (!candidate || candidate->empty()) continue;
    const std::string lower = text::lowercased(*candidate);
    for (const auto& [host, platform] : hosts) {
      if (lower.find(host) != std::string::npos) return platform;
    }
  }
  return std::nullopt;
}

std::optional<MeetingPlatform> MeetingLink::platform(const std::optional<std::string>& text) {
  return platform(std::vector<std::optional<std::string>>{text});
}

}  // namespace kvz
