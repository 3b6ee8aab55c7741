/*
 * Builds and parses queue file names: fileName joins the parts unchecked, while localId checks
 * what it cuts out, so only a safe id survives the round trip.
 */
#include "KVZCore/Upload/UploadQueueNaming.h"

#include "KVZCore/Text/PathComponent.h"

namespace kvz {

std::string UploadQueueNaming::fileName(std::string_view localId) {
  std::string name(kPrefix);
  name += localId;
  name += kSuffix;
  return name;
}

std::optional<std::string> UploadQueueNaming::localId(std::string_view fileName) {
  if (!fileName.starts_with(kPrefix) || !fileName.ends_with(kSuffix)) return std::nullopt;
  // The affixes take 8 + 4 characters: "pending-.m4a" has 12 and is refused, "pending-a.m4a" has
  // 13 and yields "a".
  if (fileName.size() <= kPrefix.size() + kSuffix.size()) return std::nullopt;
  const std::string_view id = fileName.substr(kPrefix.size(), fileName.size() - kPrefix.size() - kSuffix.size());
  if (!isSafeLocalId(id)) return std::nullopt;
  return std::string(id);
}

bool UploadQueueNaming::isSafeLocalId(std::string_view localId) { return path_component::isSafe(localId); }

std::string UploadQueueNaming::manifestFileName(std::string_view fileName) {
  std::string name(fileName);
  name += kManifestSuffix;
  return name;
}

}  // namespace kvz
