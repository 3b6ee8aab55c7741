/*
 * Builds the manifest text by filtering and ordering the ids, turning them into origins and
 * serializing one JSON object; an encoding error is reported as no text.
 */
#include "KVZCore/Meet/MeetHostManifest.h"

#include <algorithm>

#include "KVZCore/Meet/MeetExtensionId.h"
#include "KVZCore/Wire/JsonCodec.h"

namespace kvz {

std::optional<std::string> MeetHostManifest::text(std::string_view executablePath,
                                                  const std::vector<std::string>& extensionIds) {
  if (!executablePath.starts_with('/')) return std::nullopt;
  std::vector<std::string> ids;
  for (const std::string& id : extensionIds) {
    if (MeetExtensionId::isValid(id)) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  // std::unique drops only neighbouring repeats, so the sort has to come first. With no valid id
  // the list stays empty and the manifest is still written.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  Json origins = Json::array();
  for (const std::string& id : ids) origins.push_back(MeetExtensionId::origin(id));
  Json manifest = Json::object();
  manifest["name"] = std::string(hostName);
  manifest["description"] = std::string(description);
  manifest["path"] = std::string(executablePath);
  manifest["type"] = "stdio";
  manifest["allowed_origins"] = std::move(origins);
  try {
    return json::serialize(manifest, /*pretty=*/true) + "\n";
  } catch (const JsonEncodeError&) {
    return std::nullopt;
  }
}

}  // namespace kvz
