#pragma once
// The native-messaging host manifest that lets a Chromium-family browser start this program for
// the companion extension.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvz {

class MeetHostManifest {
 public:
  static constexpr std::string_view hostName = "co.quorvanelab.welm";
  static constexpr std::string_view fileName = "co.quorvanelab.welm.json";
  static constexpr std::string_view description = "웰름(Welm) Meet 참석자 이름 연결";

  // Pretty-printed JSON with sorted keys, the same bytes for the same content: "name",
  // "description", "path", "type" "stdio" and "allowed_origins" of the valid ids, sorted, without
  // repeats (others are left out). None when the path is not absolute or not valid UTF-8.
  static std::optional<std::string> text(std::string_view executablePath, const std::vector<std::string>& extensionIds);
};

}  // namespace kvz
