/*
 * Checks which action a notification response leads to, given its category and its JSON user info.
 * The table runs each pair through one static function and compares the resulting route, and a
 * second test pins which categories count as prompts. That distinction matters because an action
 * is read only for prompts, while a note id can open a note under any category.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KVZCore/Menu/NotificationRoute.h"

using kvz::NotificationRoute;
using nlohmann::json;

namespace kvz {
// Placed in the route's own namespace so that GoogleTest finds it when a comparison fails.
void PrintTo(const NotificationRoute& route, std::ostream* out) {
  *out << "route " << static_cast<int>(route.kind()) << " " << route.noteId().value_or("-");
}
}  // namespace kvz

namespace {

constexpr const char* kStart = "welm.meeting.prompt.start";
constexpr const char* kStop = "welm.meeting.prompt.stop";
// Not a prompt, so a "start" action under it leads nowhere.
constexpr const char* kNote = "welm.note.ready";

TEST(NotificationRoute, RoutesAResponseByCategoryAndUserInfo) {
  struct Case {
    const char* name;
    const char* category;
    json userInfo;
    NotificationRoute expected;
  };
  // For a prompt, a text action settles the result: "start" and "stop" act whichever prompt they
  // came from, and any other text, even "Stop", does nothing although a note id is present. An
  // action that isn't text counts as missing, so {"action", 1} falls through to the note id. The
  // note id must be text too: 42, null and an array give no route. Double braces build a JSON
  // object from key and value pairs, while {"n1"} becomes an array.
  const Case cases[] = {
      {"start prompt", kStart, {{"action", "start"}}, NotificationRoute::startRecording()},
      {"stop prompt", kStop, {{"action", "stop"}}, NotificationRoute::stopRecording()},
      {"the action decides, not the category", kStop, {{"action", "start"}}, NotificationRoute::startRecording()},
      {"start prompt with a note id", kStart, {{"action", "start"}, {"noteId", "n1"}},
       NotificationRoute::startRecording()},
      {"another action does nothing", kStart, {{"action", "pause"}}, NotificationRoute::none()},
      {"another action does nothing even with a note id", kStop, {{"action", "Stop"}, {"noteId", "n1"}},
       NotificationRoute::none()},
      {"prompt without an action opens its note", kStart, {{"noteId", "n1"}}, NotificationRoute::openNote("n1")},
      {"prompt with a non-text action opens its note", kStop, {{"action", 1}, {"noteId", "n1"}},
       NotificationRoute::openNote("n1")},
      {"prompt with nothing", kStart, json::object(), NotificationRoute::none()},
      {"note ready", kNote, {{"noteId", "n1"}}, NotificationRoute::openNote("n1")},
      {"note ready without a note id", kNote, json::object(), NotificationRoute::none()},
      {"no category with a note id", "", {{"noteId", "n2"}}, NotificationRoute::openNote("n2")},
      {"an action outside a prompt category is not read", kNote, {{"action", "start"}}, NotificationRoute::none()},
      {"a note id that is no text", kNote, {{"noteId", 42}}, NotificationRoute::none()},
      {"a null note id", kNote, {{"noteId", nullptr}}, NotificationRoute::none()},
      {"a note id in an array", kNote, {{"noteId", {"n1"}}}, NotificationRoute::none()},
      {"user info that is no object", kStart, json::array({"action", "start"}), NotificationRoute::none()},
      {"user info that is a text", kNote, json("n1"), NotificationRoute::none()},
      {"null user info", kStart, json(), NotificationRoute::none()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // User info that is an array, a text or null must give no route and must not throw.
    EXPECT_EQ(NotificationRoute::forResponse(c.category, c.userInfo), c.expected);
  }
}

TEST(NotificationRoute, KnowsThePromptCategories) {
  EXPECT_TRUE(NotificationRoute::isPromptCategory(kStart));
  EXPECT_TRUE(NotificationRoute::isPromptCategory(kStop));
  EXPECT_FALSE(NotificationRoute::isPromptCategory(kNote));
  // The match is case-sensitive.
  EXPECT_FALSE(NotificationRoute::isPromptCategory("Welm.meeting.prompt.start"));
  // Fails when a category is added, as a reminder to extend the checks above.
  EXPECT_EQ(NotificationRoute::promptCategories.size(), 2u);
}

}  // namespace
