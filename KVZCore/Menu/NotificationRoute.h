#pragma once
// What a click on one of our notifications asks for, decided from the notification's category and
// user info alone. The caller drops the route while it has no hub yet.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace kvz {

class NotificationRoute {
 public:
  enum class Kind { none, startRecording, stopRecording, openNote };

  // The categories meeting prompts are posted under; their user info carries "action".
  static constexpr std::string_view promptStartCategory = "welm.meeting.prompt.start";
  static constexpr std::string_view promptStopCategory = "welm.meeting.prompt.stop";
  static constexpr std::array<std::string_view, 2> promptCategories{promptStartCategory, promptStopCategory};
  static bool isPromptCategory(std::string_view category);

  // In a prompt category a text "action" decides on its own: "start", "stop", anything else
  // nothing. Otherwise a text "noteId" opens that note. Keys whose values are not texts, and user
  // info that is not an object, count as missing. The action identifier is not looked at.
  static NotificationRoute forResponse(std::string_view category, const nlohmann::json& userInfo);

  static NotificationRoute none() { return NotificationRoute(Kind::none, std::nullopt); }
  static NotificationRoute startRecording() { return NotificationRoute(Kind::startRecording, std::nullopt); }
  static NotificationRoute stopRecording() { return NotificationRoute(Kind::stopRecording, std::nullopt); }
  static NotificationRoute openNote(std::string noteId) { return NotificationRoute(Kind::openNote, std::move(noteId)); }

  Kind kind() const { return kind_; }
  // Set only for `openNote`.
  const std::optional<std::string>& noteId() const { return noteId_; }

  friend bool operator==(const NotificationRoute&, const NotificationRoute&) = default;

 private:
  NotificationRoute(Kind kind, std::optional<std::string> noteId) : kind_(kind), noteId_(std::move(noteId)) {}

  Kind kind_;
  std::optional<std::string> noteId_;
};

}  // namespace kvz
