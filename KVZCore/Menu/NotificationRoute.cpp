/*
 * Turns a notification's category and JSON user info into a route value. The category is tested
 * first, because it decides whether "action" is read before "noteId".
 */
#include "KVZCore/Menu/NotificationRoute.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace kvz {

namespace {

// The text under `key`; absent when missing or not a text.
std::optional<std::string> textValue(const nlohmann::json& userInfo, const char* key) {
  if (!userInfo.is_object()) return std::nullopt;
  const auto found = userInfo.find(key);
  if (found == userInfo.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

bool NotificationRoute::isPromptCategory(std::string_view category) {
  return std::find(promptCategories.begin(), promptCategories.end(), category) != promptCategories.end();
}

NotificationRoute NotificationRoute::forResponse(std::string_view category, const nlohmann::json& userInfo) {
  if (isPromptCategory(category)) {
    if (const auto action = textValue(userInfo, "action")) {
      if (*action == "start") return startRecording();
      if (*action == "stop") return stopRecording();
      return none();
    }
  }
  // Prompt categories also get here when "action" is missing or not a text, so {"noteId": "n1"}
  // opens the note in every category. An empty text is passed on as it is.
  if (auto noteId = textValue(userInfo, "noteId")) return openNote(std::move(*noteId));
  return none();
}

}  // namespace kvz
