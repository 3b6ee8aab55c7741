#pragma once
// Names of the files in the upload folder. A local id is the recording's session id.
#include <optional>
#include <string>
#include <string_view>

namespace kvz {

class UploadQueueNaming {
 public:
  UploadQueueNaming() = delete;

  static constexpr std::string_view kPrefix = "pending-";
  static constexpr std::string_view kSuffix = ".m4a";
  static constexpr std::string_view kManifestSuffix = ".json";
  static constexpr std::string_view kLedgerFileName = "ledger.json";

  // "pending-" + localId + ".m4a". Only meaningful for a safe local id (isSafeLocalId).
  static std::string fileName(std::string_view localId);

  // The text between "pending-" and ".m4a" (exact, case-sensitive). None when the name lacks either,
  // when the text is empty, or when it is not one plain path component: ids from file names end
  // up in paths (the session folder), so "..", "." and anything with "/" never count as an id.
  static std::optional<std::string> localId(std::string_view fileName);

  // One plain path component: not empty, not "." or "..", no "/" and no NUL.
  static bool isSafeLocalId(std::string_view localId);

  // The manifest beside an audio file: its name followed by ".json".
  static std::string manifestFileName(std::string_view fileName);
};

}  // namespace kvz
