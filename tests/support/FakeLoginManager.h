#pragma once
// A fake systemd-logind on a private D-Bus bus, for sleep and wake tests. The fake runs in a child
// process (a fake in the test's own process would deadlock the bus calls): a test binary registers
//   WELM_CHILD_MODE(fake_login_manager) { return welm::test::fakeLoginManagerMain(args); }
// and starts it with FakeLoginManager::start("fake_login_manager").
//
// The fake serves Inhibit (answering with a pipe whose closing it reports) and emits
// PrepareForSleep on command. It prints "ready", "inhibit <what> <mode>" and "released".
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PrivateBus.h"

namespace welm::test {

// The child side: serves on the bus at args[0] until its standard input closes.
int fakeLoginManagerMain(const std::vector<std::string>& args);

class FakeLoginManager {
 public:
  // Starts a private bus and the fake on it. Nothing when dbus-daemon is missing or either does
  // not come up.
  static std::unique_ptr<FakeLoginManager> start(const std::string& childMode);
  ~FakeLoginManager();
  FakeLoginManager(const FakeLoginManager&) = delete;
  FakeLoginManager& operator=(const FakeLoginManager&) = delete;

  const std::string& busAddress() const { return bus_->address(); }
  // Emits PrepareForSleep(true) or (false).
  void prepareForSleep(bool start);
  // The next line the fake prints, running the Qt event loop meanwhile; nothing on time-out.
  std::optional<std::string> next(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  FakeLoginManager() = default;

  std::unique_ptr<PrivateBus> bus_;
  std::optional<ChildProcess> fake_;
};

}  // namespace welm::test
