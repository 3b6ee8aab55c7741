#pragma once
// The application's notification categories, registered together: each has one action that brings
// the application to the front.
#include <array>
#include <string_view>

#include "KVZCore/Menu/MenuCopy.h"
#include "KVZCore/Menu/NotificationRoute.h"

namespace kvz {

struct NotificationCategoryDefinition {
  std::string_view identifier;
  std::string_view actionIdentifier;
  std::string_view actionTitle;
};

namespace NotificationCategories {

inline constexpr std::string_view noteReady = "welm.note.ready";
inline constexpr std::string_view meetingPromptStart = NotificationRoute::promptStartCategory;
inline constexpr std::string_view meetingPromptStop = NotificationRoute::promptStopCategory;

inline constexpr std::array<NotificationCategoryDefinition, 3> all{{
    {noteReady, "welm.note.open", MenuCopy::openNote},
    {meetingPromptStart, "welm.meeting.start", "녹음 시작"},
    {meetingPromptStop, "welm.meeting.stop", "녹음 종료"},
}};

}  // namespace NotificationCategories

}  // namespace kvz
