/*
 * Drives a FreedesktopNotificationCenter over D-Bus against a fake notification server, checking
 * both the Notify calls that reach the server and the responses that come back as signals. The
 * fixture tests follow one pattern: post, take the recorded Notify to learn the server's id, then
 * let the fake invoke or close that id. Recorded calls are read as a queue, so a post has to be
 * matched by one nextNotify before a later read means anything. That something is ignored is shown
 * by a later action that must arrive, followed by a short wait. The last three tests use a private
 * bus or none at all.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "AwaitTask.h"
#include "ChildMode.h"
#include "FakeNotificationServer.h"
#include "LogCapture.h"
#include "Platform/FreedesktopNotificationCenter.h"
#include "PrivateBus.h"
#include "ServiceGuard.h"

// The name must match the string SetUp passes to FakeNotificationServer::start.
WELM_CHILD_MODE(fake_notification_server) { return welm::test::fakeNotificationServerMain(args); }

namespace welm {
namespace {

using namespace std::chrono_literals;
using test::FakeNotificationServer;

const QString kNoteCategory = QStringLiteral("welm.note.ready");
const QString kPromptCategory = QStringLiteral("welm.meeting.prompt.start");

// Each category has one action, a key with its button label. In a Notify they follow the "default"
// pair, so a known category yields four strings.
QList<NotificationCategory> categories() {
  return {{kNoteCategory, {{QStringLiteral("welm.note.open"), QStringLiteral("회의록 열기")}}},
          {kPromptCategory, {{QStringLiteral("welm.meeting.start"), QStringLiteral("녹음 시작")}}}};
}

// The identifier and the payload differ: note("n1") is posted as "note-n1" but carries noteId
// "n1". withdraw takes the first form, while responded hands back the second. The final true asks
// for a sound.
NotificationRequest note(const QString& noteId) {
  return {QStringLiteral("note-") + noteId, QStringLiteral("회의록이 준비됐어요"), QStringLiteral("눌러서 회의록을 열어보세요."),
          kNoteCategory, {{QStringLiteral("noteId"), noteId}}, true};
}

FreedesktopNotificationCenter::Options options() { return {}; }

// Tests that own the notification service's name on the test services' bus.
class FreedesktopNotificationCenterOnNotificationBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake starts first, so the service's name has an owner before the center exists.
    fake_ = FakeNotificationServer::start("fake_notification_server");
    WELM_REQUIRE_SERVICE(fake_ != nullptr, "no session bus of the test services, or the notification name is taken");
    center_ = std::make_unique<FreedesktopNotificationCenter>(QDBusConnection::sessionBus(), options());
    center_->registerCategories(categories());
  }

  // Posts and returns the id the server gave.
  uint post(const NotificationRequest& request) {
    // await yields an optional error, so no value means the post succeeded. EXPECT is used because
    // ASSERT cannot return from a function with a result; a failed post gives 0, which the
    // notification protocol never uses as an id.
    EXPECT_FALSE(test::await(center_->post(request)).has_value());
    const auto notify = fake_->nextNotify();
    EXPECT_TRUE(notify.has_value());
    return notify ? notify->id : 0;
  }

  std::unique_ptr<FakeNotificationServer> fake_;
  // Declared after fake_, so it is destroyed first, while the server it talks to is still there.
  std::unique_ptr<FreedesktopNotificationCenter> center_;
};

TEST_F(FreedesktopNotificationCenterOnNotificationBus, NotifyCarriesTitleBodyActionsAndHintsAsTheServerReadsThem) {
  struct Case {
    std::vector<std::string> capabilities;
    QString category;
    bool sound;
    bool staysUntilAnswered;
    QString expectedBody;
    QStringList expectedActions;
    int expectedTimeout;  // the server's own, or none
  };
  const QString body = QStringLiteral("<b>A&B</b>");
  // With "body-markup" the server would parse the body, so < becomes &lt; and & becomes &amp;;
  // without it the text goes out as typed. The third row has an unregistered category, which
  // leaves only the "default" pair with its empty label. A timeout of 0 means the notification
  // does not expire, -1 leaves that to the server.
  const std::vector<Case> cases{
      {{"actions", "body"}, kNoteCategory, true, false, body,
       {"default", "", "welm.note.open", QStringLiteral("회의록 열기")}, -1},
      {{"actions", "body", "body-markup"}, kNoteCategory, true, true, QStringLiteral("&lt;b&gt;A&amp;B&lt;/b&gt;"),
       {"default", "", "welm.note.open", QStringLiteral("회의록 열기")}, 0},
      {{"body-markup"}, QStringLiteral("welm.unknown"), false, false, QStringLiteral("&lt;b&gt;A&amp;B&lt;/b&gt;"),
       {"default", ""}, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Taken before n is incremented below, so the trace and the identifier's suffix show the same
    // number.
    SCOPED_TRACE(n);
    // One center serves all the rows, so a later row passes only if the changed capabilities reach
    // it before its next Notify.
    fake_->setCapabilities(c.capabilities);
    // The counter gives the rows the identifiers id-0, id-1 and id-2. With a shared one the later
    // rows would replace the earlier notification and replacesId would not be 0.
    NotificationRequest request{QStringLiteral("id-%1").arg(n++), QStringLiteral("<i>T&U</i>"), body, c.category, {},
                                c.sound, c.staysUntilAnswered};
    ASSERT_FALSE(test::await(center_->post(request)).has_value());
    const auto notify = fake_->nextNotify();
    ASSERT_TRUE(notify.has_value());
    EXPECT_EQ(notify->summary, QStringLiteral("<i>T&U</i>"));  // the summary is never markup
    EXPECT_EQ(notify->body, c.expectedBody);
    EXPECT_EQ(notify->actions, c.expectedActions);
    EXPECT_EQ(notify->appName, QStringLiteral("Welm"));
    EXPECT_EQ(notify->icon, QStringLiteral("co.quorvanelab.welm"));
    EXPECT_EQ(notify->replacesId, 0u);
    EXPECT_EQ(notify->timeout, c.expectedTimeout);
    EXPECT_EQ(notify->hints.value("desktop-entry").toString(), QStringLiteral("co.quorvanelab.welm"));
    // A silent request must leave the hint out altogether, not send it empty.
    EXPECT_EQ(notify->hints.contains("sound-name"), c.sound);
    if (c.sound) {
      EXPECT_EQ(notify->hints.value("sound-name").toString(), QStringLiteral("message-new-instant"));
    }
  }
}

TEST_F(FreedesktopNotificationCenterOnNotificationBus, AnIdentifierStillOnScreenIsReplaced) {
  const uint first = post(note("n1"));

  // Same identifier "note-n1" as above, so the server has to be told which id to replace.
  ASSERT_FALSE(test::await(center_->post(note("n1"))).has_value());
  auto again = fake_->nextNotify();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->replacesId, first);

  // Replacement goes by identifier, not by category: "note-n2" shares the category but starts
  // afresh with 0.
  ASSERT_FALSE(test::await(center_->post(note("n2"))).has_value());
  auto other = fake_->nextNotify();
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->replacesId, 0u);

  // Closed: no longer on screen, so a new one is shown.
  ASSERT_TRUE(fake_->closeNotification(first));
  // The server's close signal arrives asynchronously. Waiting runs the event loop so the center
  // can forget the id; posting at once could still name the old one in replacesId.
  QTest::qWait(100);
  ASSERT_FALSE(test::await(center_->post(note("n1"))).has_value());
  auto fresh = fake_->nextNotify();
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->replacesId, 0u);
  EXPECT_NE(fresh->id, first);
}

TEST_F(FreedesktopNotificationCenterOnNotificationBus, RespondsOnceToOurIdFromTheOwnerWhateverTheKey) {
  // The spy is attached before anything is posted, so its count covers the whole test.
  QSignalSpy responded(center_.get(), &NotificationCenter::responded);
  const uint noteId = post(note("n1"));
  NotificationRequest prompt{QStringLiteral("prompt-1"), QStringLiteral("회의 중인가요?"), QString(), kPromptCategory,
                             {{QStringLiteral("action"), QStringLiteral("start")}}, true};
  const uint promptId = post(prompt);

  // "default" is the key for a click on the notification itself, not on a button.
  ASSERT_TRUE(fake_->invokeAction(noteId, "default"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return responded.count() == 1; }, 30000));
  // Argument 0 of the signal is the category and argument 1 the map given in the request.
  EXPECT_EQ(responded.at(0).at(0).toString(), kNoteCategory);
  EXPECT_EQ(responded.at(0).at(1).toMap().value("noteId").toString(), QStringLiteral("n1"));

  // A button's key takes the same path. The "start" expected below comes from the request's own
  // map, not from the key.
  ASSERT_TRUE(fake_->invokeAction(promptId, "welm.meeting.start"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return responded.count() == 2; }, 30000));
  EXPECT_EQ(responded.at(1).at(0).toString(), kPromptCategory);
  EXPECT_EQ(responded.at(1).at(1).toMap().value("action").toString(), QStringLiteral("start"));

  // A server repeating itself does not answer twice.
  ASSERT_TRUE(fake_->invokeAction(noteId, "default"));
  // D-Bus keeps the order of signals from one sender. The repeated action for n1 was sent before
  // this one, so once n2 is answered, a second answer for n1 would already have been counted.
  const uint barrier = post(note("n2"));
  ASSERT_TRUE(fake_->invokeAction(barrier, "default"));
  // Waiting for at least three lets a surplus response end the wait and fail the exact count
  // below, instead of running into the timeout.
  ASSERT_TRUE(QTest::qWaitFor([&] { return responded.count() >= 3; }, 30000));
  QTest::qWait(100);
  EXPECT_EQ(responded.count(), 3);
  EXPECT_EQ(responded.at(2).at(1).toMap().value("noteId").toString(), QStringLiteral("n2"));
}

TEST_F(FreedesktopNotificationCenterOnNotificationBus, AnsweredWithdrawnAndLeftOverNotificationsAreClosed) {
  QSignalSpy responded(center_.get(), &NotificationCenter::responded);
  NotificationRequest prompt{QStringLiteral("prompt-1"), QStringLiteral("회의 중인가요?"), QString(), kPromptCategory,
                             {{QStringLiteral("action"), QStringLiteral("start")}}, true};
  const uint promptId = post(prompt);
  const uint first = post(note("n1"));
  const uint second = post(note("n2"));
  const uint third = post(note("n3"));

  // The action taken: the prompt leaves the screen.
  ASSERT_TRUE(fake_->invokeAction(promptId, "welm.meeting.start"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return responded.count() == 1; }, 30000));
  // nextClose gives an optional, which is unequal to a plain id when empty, so a close that never
  // came fails here too.
  EXPECT_EQ(fake_->nextClose(), promptId);

  // Withdrawn by identifier: only that one; an unknown identifier closes nothing.
  center_->withdraw(QStringLiteral("note-n2"));
  EXPECT_EQ(fake_->nextClose(), second);
  center_->withdraw(QStringLiteral("note-unknown"));
  // Four were posted; the answered prompt and the withdrawn n2 are gone, which leaves n1 and n3.
  EXPECT_EQ(center_->rememberedCount(), 2u);

  // At quit: every one still on screen, answered before withdrawAll returns.
  center_->withdrawAll();
  // The order in which the two are closed is left open, so the ids are sorted. The expected pair
  // relies on the server giving out rising ids.
  std::vector<uint> closed;
  for (int i = 0; i < 2; ++i) {
    if (const auto id = fake_->nextClose()) closed.push_back(*id);
  }
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(closed, (std::vector<uint>{first, third}));
  EXPECT_EQ(center_->rememberedCount(), 0u);
  // The wait gives a surplus close time to arrive, for instance for the prompt or n2, which were
  // closed before withdrawAll.
  EXPECT_FALSE(fake_->nextClose(std::chrono::milliseconds(300)).has_value()) << "nothing closed twice";
}

TEST_F(FreedesktopNotificationCenterOnNotificationBus, IgnoresIdsThatAreNotOursOrNotFromTheOwner) {
  QSignalSpy responded(center_.get(), &NotificationCenter::responded);
  // Two notifications of our own: one is to be answered at the end, the other is closed before its
  // click.
  const uint ours = post(note("ours"));
  const uint closed = post(note("closed"));

  // Unknown id.
  ASSERT_TRUE(fake_->invokeAction(999, "default"));
  // Another client's notification on the same server.
  QDBusConnection other = QDBusConnection::connectToBus(QString::fromStdString(FakeNotificationServer::sessionBusAddress()),
                                                        QStringLiteral("other-client"));
  QDBusMessage notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
  // D-Bus arguments are typed: the replaced id has to be unsigned and the timeout signed, or the
  // call would not match Notify's signature.
  notify << QStringLiteral("other") << 0u << QString() << QStringLiteral("x") << QString() << QStringList{"default", ""}
         << QVariantMap() << -1;
  const QDBusMessage otherReply = other.call(notify, QDBus::Block, 30000);
  ASSERT_EQ(otherReply.type(), QDBusMessage::ReplyMessage) << otherReply.errorMessage().toStdString();
  const uint theirs = otherReply.arguments().value(0).toUInt();
  // The fake records calls from other clients as well, so this one is taken off the queue.
  ASSERT_TRUE(fake_->nextNotify().has_value());
  ASSERT_TRUE(fake_->invokeAction(theirs, "default"));
  // Our id, forged by a connection that does not own the name.
  QDBusMessage forged = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                   "ActionInvoked");
  // The id is a real one of ours, so only the sender sets this signal apart from a genuine one.
  forged << ours << QStringLiteral("default");
  other.send(forged);
  // This signal comes over another connection, so it has no fixed order with the fake's signals
  // and the barrier below does not cover it. The wait gives it time to arrive.
  QTest::qWait(200);
  QDBusConnection::disconnectFromBus(QStringLiteral("other-client"));
  // Closed before the click arrived.
  ASSERT_TRUE(fake_->closeNotification(closed));
  // The close and this action come from the same sender, so the center sees the close first.
  ASSERT_TRUE(fake_->invokeAction(closed, "default"));

  ASSERT_TRUE(fake_->invokeAction(ours, "welm.note.open"));  // the barrier: the one that counts
  ASSERT_TRUE(QTest::qWaitFor([&] { return responded.count() >= 1; }, 30000));
  QTest::qWait(100);
  ASSERT_EQ(responded.count(), 1);
  EXPECT_EQ(responded.at(0).at(1).toMap().value("noteId").toString(), QStringLiteral("ours"));
}

TEST_F(FreedesktopNotificationCenterOnNotificationBus, AnOldIdFromARestartedServerIsIgnored) {
  QSignalSpy responded(center_.get(), &NotificationCenter::responded);
  const uint old = post(note("before"));
  const std::string before = fake_->uniqueName();

  ASSERT_TRUE(fake_->restart());
  // A bus does not reuse unique names, so a different one proves that the service now has a new
  // owner.
  ASSERT_NE(fake_->uniqueName(), before);
  ASSERT_TRUE(fake_->invokeAction(old, "default"));  // the new server's own id 1, not ours

  // Posted after the stale action, so it also acts as the barrier. Both notifications have the
  // same number, and only the payload "after" shows which one was answered.
  const uint again = post(note("after"));
  EXPECT_EQ(again, old);  // the new server numbers from 1 again
  ASSERT_TRUE(fake_->invokeAction(again, "default"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return responded.count() >= 1; }, 30000));
  QTest::qWait(100);
  ASSERT_EQ(responded.count(), 1);
  EXPECT_EQ(responded.at(0).at(1).toMap().value("noteId").toString(), QStringLiteral("after"));
}

TEST_F(FreedesktopNotificationCenterOnNotificationBus, RemembersABoundedNumberOfNotifications) {
  auto o = options();
  // Three posts against room for two: "a" is forgotten when "c" comes in, which leaves "b" and
  // "c".
  o.capacity = 2;
  // A second center on the same connection as the fixture's. The spy watches only this one.
  FreedesktopNotificationCenter small(QDBusConnection::sessionBus(), o);
  QSignalSpy responded(&small, &NotificationCenter::responded);
  std::vector<uint> ids;
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_FALSE(test::await(small.post(note(id))).has_value());
    ids.push_back(fake_->nextNotify()->id);
  }
  EXPECT_EQ(small.rememberedCount(), 2u);
  ASSERT_TRUE(fake_->invokeAction(ids[0], "default"));  // dropped as the oldest
  // Sent after the action for "a", so its answer shows that the earlier action was passed over.
  ASSERT_TRUE(fake_->invokeAction(ids[2], "default"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return responded.count() >= 1; }, 30000));
  QTest::qWait(100);
  ASSERT_EQ(responded.count(), 1);
  EXPECT_EQ(responded.at(0).at(1).toMap().value("noteId").toString(), QStringLiteral("c"));
}

TEST_F(FreedesktopNotificationCenterOnNotificationBus, OwnedNameIsAuthorized) {
  // Nothing has been posted yet; an owner of the service's name is enough.
  EXPECT_EQ(test::await(center_->authorization()), NotificationCenter::Authorization::authorized);
}

// Buses of their own: these do not touch the shared name.
TEST(FreedesktopNotificationCenter, WithoutAServerPostFailsWithALogLineAndIsDenied) {
  auto bus = test::PrivateBus::start();
  WELM_REQUIRE_SERVICE(bus != nullptr, "no private D-Bus bus (dbus-daemon)");
  {
    // The block ends the center's life before its named connection is dropped below.
    FreedesktopNotificationCenter center(
        QDBusConnection::connectToBus(QString::fromStdString(bus->address()), QStringLiteral("no-server")), options());
    // Capturing starts before the post, as the line is logged while the post fails.
    test::LogCapture log;
    const auto error = test::await(center.post(note("n1")));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, NotificationError::Kind::noService);
    EXPECT_TRUE(log.contains("co.quorvanelab.kvz.Notifications: notification failed"));
    EXPECT_EQ(test::await(center.authorization()), NotificationCenter::Authorization::denied);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("no-server"));
}

TEST(FreedesktopNotificationCenter, AnActivatableServerIsAuthorized) {
  // The service file makes the name activatable although nobody owns it. Its program would exit at
  // once without taking the name, so the answer has to rest on the name being activatable, not on
  // a running server.
  auto bus = test::PrivateBus::start({{"org.freedesktop.Notifications.service",
                                       "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n"}});
  WELM_REQUIRE_SERVICE(bus != nullptr, "no private D-Bus bus (dbus-daemon)");
  {
    FreedesktopNotificationCenter center(
        QDBusConnection::connectToBus(QString::fromStdString(bus->address()), QStringLiteral("activatable")), options());
    EXPECT_EQ(test::await(center.authorization()), NotificationCenter::Authorization::authorized);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("activatable"));
}

TEST(FreedesktopNotificationCenter, WithoutABusNothingIsShown) {
  // Connecting to a missing socket does not throw; it gives a connection that is not connected.
  // Both calls must still complete with a result instead of waiting for a reply.
  FreedesktopNotificationCenter center(
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus")), options());
  EXPECT_EQ(test::await(center.post(note("n1")))->kind, NotificationError::Kind::noService);
  EXPECT_EQ(test::await(center.authorization()), NotificationCenter::Authorization::denied);
  QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

}  // namespace
}  // namespace welm
