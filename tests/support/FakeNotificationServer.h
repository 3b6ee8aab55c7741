#pragma once
// A fake desktop notification server (org.freedesktop.Notifications), by default on the test
// services' session bus. It runs in a child process (a fake in the test's own process would
// deadlock the bus calls): a test binary registers
//   WELM_CHILD_MODE(fake_notification_server) { return welm::test::fakeNotificationServerMain(args); }
// and starts it with FakeNotificationServer::start("fake_notification_server").
//
// Tests that own the name on the shared bus must not run at the same time: name their GoogleTest
// suite "...OnNotificationBus" and list their folder in tests/CMakeLists.txt, which gives them one
// CTest resource lock.
//
// The fake numbers notifications from 1 (a restarted fake starts over, as a real one does),
// prints "ready <unique name>", "notify <json>" for each Notify, "close <id>" for each
// CloseNotification and "sent ..." for each command.
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace welm::test {

// The child side: args are the bus address and the capabilities, comma-separated.
int fakeNotificationServerMain(const std::vector<std::string>& args);

class FakeNotificationServer {
 public:
  struct Notify {
    uint id = 0;
    uint replacesId = 0;
    QString appName;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
  };

  // DBUS_SESSION_BUS_ADDRESS, or "" when the test services are not running.
  static std::string sessionBusAddress();

  // Nothing when the bus address is empty or the fake cannot take the name.
  static std::unique_ptr<FakeNotificationServer> start(const std::string& childMode,
                                                       std::vector<std::string> capabilities = {"actions", "body"},
                                                       std::string busAddress = sessionBusAddress());
  ~FakeNotificationServer();
  FakeNotificationServer(const FakeNotificationServer&) = delete;
  FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

  const std::string& uniqueName() const { return uniqueName_; }

  void setCapabilities(const std::vector<std::string>& capabilities);
  // Emits ActionInvoked(id, key) / NotificationClosed(id, reason) and waits for the fake to confirm.
  bool invokeAction(uint id, const std::string& key);
  bool closeNotification(uint id, uint reason = 2);
  // Stops this server and starts a new one (a new unique name, ids from 1 again).
  bool restart();

  // The next Notify the fake received, running the Qt event loop meanwhile; lines of another
  // kind are skipped.
  std::optional<Notify> nextNotify(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The id of the next CloseNotification the fake received; lines of another kind are skipped.
  std::optional<uint> nextClose(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The next line the fake prints, running the Qt event loop meanwhile; nothing on time-out.
  std::optional<std::string> next(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  FakeNotificationServer() = default;
  bool launch();
  void stop();
  bool command(const std::string& line, const std::string& confirmation);
  // The rest of the next line that starts with `prefix`; other lines are skipped.
  std::optional<std::string> nextAfter(const std::string& prefix, std::chrono::milliseconds timeout);

  std::string childMode_;
  std::string address_;
  std::vector<std::string> capabilities_;
  std::string uniqueName_;
  std::deque<std::string> held_;  // lines read while waiting for a confirmation
  std::optional<ChildProcess> fake_;
};

}  // namespace welm::test
