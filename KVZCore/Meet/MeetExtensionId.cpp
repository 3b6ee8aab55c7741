/*
 * Checks extension ids and converts between an id and its origin; origin accepts its input
 * unchecked, while idOfOrigin validates.
 */
#include "KVZCore/Meet/MeetExtensionId.h"

#include <algorithm>

namespace kvz {

bool MeetExtensionId::isValid(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

std::string MeetExtensionId::origin(std::string_view id) {
  std::string out(originScheme);
  out += id;
  out += '/';
  return out;
}

std::optional<std::string> MeetExtensionId::idOfOrigin(std::string_view origin) {
  if (!origin.starts_with(originScheme)) return std::nullopt;
  std::string_view id = origin.substr(originScheme.size());
  // At most one slash is dropped, so an id followed by two fails the check below.
  if (id.ends_with('/')) id.remove_suffix(1);
  if (!isValid(id)) return std::nullopt;
  return std::string(id);
}

}  // namespace kvz
