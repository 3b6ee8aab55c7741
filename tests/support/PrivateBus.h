#pragma once
// A D-Bus session bus of a test's own, in a temporary folder. Its activatable services are the
// ".service" files the test puts into serviceDirectory() before starting it (the standard session
// folders of the machine are not read).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"

namespace welm::test {

class PrivateBus {
 public:
  // Nothing when dbus-daemon is missing or does not come up. `services` are written into the
  // service folder as name -> file contents before the bus starts.
  static std::unique_ptr<PrivateBus> start(const std::vector<std::pair<std::string, std::string>>& services = {});
  ~PrivateBus();  // kills the bus and removes its folder
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  std::filesystem::path serviceDirectory() const { return folder_ / "services"; }

 private:
  PrivateBus() = default;

  std::filesystem::path folder_;
  std::string address_;
  std::optional<ChildProcess> daemon_;
};

}  // namespace welm::test
