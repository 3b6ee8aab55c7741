#pragma once
// Ids of the companion browser extension and their origins. A Chromium extension id is 32 letters
// from "a" to "p"; nothing else may enter a host manifest or pass the host's origin check.
#include <optional>
#include <string>
#include <string_view>

namespace kvz {

class MeetExtensionId {
 public:
  static constexpr std::string_view originScheme = "chrome-extension://";

  static bool isValid(std::string_view id);

  // "chrome-extension://" + id + "/".
  static std::string origin(std::string_view id);

  // The id of an origin "chrome-extension://<id>/" (the final "/" may be missing); none when the
  // text has another form or the id is not valid.
  static std::optional<std::string> idOfOrigin(std::string_view origin);
};

}  // namespace kvz
