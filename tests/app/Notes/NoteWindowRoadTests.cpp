// The road from a finished recording to its note on screen: the stand-in reports processing and
// then the note, the watcher posts the note-ready notification through the desktop's notification
// service (the fake server), the user clicks it, and the routing decision opens the note window.
#include <QDBusConnection>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "KVZCore/Menu/NotificationRoute.h"
#include "API/APIClient.h"
#include "ChildMode.h"
#include "ClockedSleeper.h"
#include "FakeNotificationServer.h"
#include "Notes/NoteRouter.h"
#include "Notes/NoteStore.h"
#include "Notes/NoteWatcher.h"
#include "Notes/NoteWindow.h"
#include "NoteWindowsSupport.h"
#include "NotesTestSupport.h"
#include "Platform/FreedesktopNotificationCenter.h"
#include "Platform/TimerSleeper.h"
#include "ServiceGuard.h"
#include "StandinServer.h"

// Runs the watcher, the router and the notification center against two fakes: a StandinServer for
// the API and a notification server on the session bus. The macro gives this test binary a child
// mode that runs the fake notification server, and the test starts it under the same name. The
// server must be up and both status replies scripted before the watch begins; the click then comes
// back through the center's responded signal.
WELM_CHILD_MODE(fake_notification_server) { return welm::test::fakeNotificationServerMain(args); }

namespace welm::test {
namespace {

namespace routes = standin::routes;
using standin::StandinReply;

class NoteWindowRoadOnNotificationBus : public ::testing::Test {
 protected:
  AppearanceGuard appearance;
  QTemporaryDir dir;
  standin::StandinServer server;
};

TEST_F(NoteWindowRoadOnNotificationBus, ClickingTheNoteReadyNotificationShowsTheLoadedNote) {
  auto fake = FakeNotificationServer::start("fake_notification_server");
  WELM_REQUIRE_SERVICE(fake != nullptr, "no session bus of the test services, or the notification name is taken");
  ASSERT_TRUE(server.start());
  putNote(server, "n1", "주간 제품 회의");
  // Both replies are scripted before watch("r1"), and the first one is not final: the watcher has
  // to ask again before the done reply gives it n1.
  server.script(routes::kRecordingStatus, StandinReply::answer(200, R"({"status":"processing","stage":"summarizing"})"));
  server.script(routes::kRecordingStatus, StandinReply::answer(200, R"({"status":"done","noteId":"n1"})"));

  APIClient client(QUrl(QString::fromStdString(server.baseUrl())), QString::fromStdString(server.model().issueToken()));
  FreedesktopNotificationCenter center(QDBusConnection::sessionBus());
  const UserDefaults defaults(dir.filePath(QStringLiteral("Welm.conf")));
  auto sleeper = std::make_shared<ClockedSleeper>();
  // Waits and clock come from the same ClockedSleeper, so the watcher measures time on the clock
  // its sleeps belong to.
  NoteWatcher watcher(client, center, sleeper, sleeper->clock, defaults);
  watcher.registerCategories();
  NoteRouter router(client, defaults, std::make_shared<TimerSleeper>(), [](const QUrl&) {});
  // As the application delegate wires a click: the route decides, the router opens.
  QObject::connect(&center, &NotificationCenter::responded, &router,
                   [&router](const QString& category, const QVariantMap& userInfo) {
                     // The signal carries a QVariantMap but the route reads nlohmann JSON, so the
                     // map is passed across as JSON text.
                     const auto info = nlohmann::json::parse(QJsonDocument::fromVariant(userInfo).toJson().toStdString());
                     const auto route = kvz::NotificationRoute::forResponse(category.toStdString(), info);
                     // noteId is dereferenced only after the kind is known to be openNote.
                     if (route.kind() == kvz::NotificationRoute::Kind::openNote) router.open(*route.noteId());
                   });

  watcher.watch("r1");
  const auto notify = fake->nextNotify();
  ASSERT_TRUE(notify.has_value());
  // Posting the notification must not open a window by itself; that waits for the click.
  EXPECT_FALSE(router.noteWindow());
  ASSERT_TRUE(fake->invokeAction(notify->id, "welm.note.open"));
  // The window can exist before its note has loaded, so both are awaited; the checks below
  // dereference the window and take the Loaded state.
  ASSERT_TRUE(eventually([&] {
    const auto* loaded = std::get_if<kvz::NoteViewState::Loaded>(&router.noteStore().state().value);
    return router.noteWindow() != nullptr && loaded != nullptr && loaded->note.id == "n1";
  }));
  EXPECT_EQ(router.noteWindow()->windowTitle(), QStringLiteral("회의록"));
  EXPECT_TRUE(router.noteWindow()->isVisible());
  EXPECT_EQ(std::get<kvz::NoteViewState::Loaded>(router.noteStore().state().value).note.title, "주간 제품 회의");
  watcher.cancelAll();
  settle();
}

}  // namespace
}  // namespace welm::test
