// Real-time priority for the audio threads through RealtimeKit, here answered by a stand-in on the
// test services' session bus: the thread named is asked for within what the service allows, with
// the real-time CPU limit it requires set first; without the service the thread simply runs on.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <sys/resource.h>

#include "Capture/RealtimePriority.h"
#include "ServiceGuard.h"

namespace welm {
namespace {

class FakeRealtimeKit : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.RealtimeKit1")
  Q_PROPERTY(int MaxRealtimePriority READ maxRealtimePriority)
  Q_PROPERTY(qlonglong RTTimeUSecMax READ rtTimeUSecMax)

 public:
  int maxRealtimePriority() const { return 5; }
  qlonglong rtTimeUSecMax() const { return 200000; }

  std::atomic<qulonglong> thread{0};
  std::atomic<uint> priority{0};
  std::atomic<long long> limitAtCall{-1};

 public slots:
  void MakeThreadRealtime(qulonglong threadId, uint wanted) {
    rlimit limit{};
    ::getrlimit(RLIMIT_RTTIME, &limit);
    limitAtCall = limit.rlim_cur == RLIM_INFINITY ? -2 : static_cast<long long>(limit.rlim_cur);
    priority = wanted;
    thread = threadId;
  }
};

// Runs request() off this thread while this one serves the stand-in.
bool requestServed(RealtimePriority& priority, pid_t thread) {
  auto asked = std::async(std::launch::async, [&] { return priority.request(thread, "a test thread"); });
  while (asked.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return asked.get();
}

TEST(RealtimePriority, AsksRealtimeKitForTheThreadWithinItsLimits) {
  const QDBusConnection client = QDBusConnection::sessionBus();
  WELM_REQUIRE_SERVICE(client.isConnected(), "no session bus");
  QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-rtkit"));
  FakeRealtimeKit fake;
  ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/RealtimeKit1"), &fake,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.RealtimeKit1")));

  RealtimePriority priority(client);
  const pid_t thread = RealtimePriority::currentThreadId();
  EXPECT_TRUE(requestServed(priority, thread));
  EXPECT_EQ(fake.thread.load(), static_cast<qulonglong>(thread));
  EXPECT_EQ(fake.priority.load(), 5u);  // the service's most, below the priority asked for
  EXPECT_GE(fake.limitAtCall.load(), 0);
  EXPECT_LE(fake.limitAtCall.load(), 200000);

  service.unregisterService(QStringLiteral("org.freedesktop.RealtimeKit1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-rtkit"));
  // Gone from the bus: refused quietly.
  EXPECT_FALSE(requestServed(priority, thread));
}

TEST(RealtimePriority, WithoutABusTheThreadRunsOn) {
  RealtimePriority priority(QDBusConnection(QStringLiteral("not-connected")));
  EXPECT_FALSE(priority.request(RealtimePriority::currentThreadId(), "a test thread"));
  EXPECT_FALSE(priority.request(0, "no thread"));
}

}  // namespace
}  // namespace welm

#include "RealtimePriorityTests.moc"
