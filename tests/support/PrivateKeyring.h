#pragma once
// An unlocked keyring (the Secret Service of gnome-keyring) on a test's own bus, its files in a
// temporary folder, so a process under test can find a stored token without touching the
// keyring of the test services or of the user.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"

namespace welm::test {

class PrivateKeyring {
 public:
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  // Nothing when gnome-keyring-daemon or secret-tool is missing, or the service does not answer
  // on `busAddress` within a few seconds.
  static std::unique_ptr<PrivateKeyring> start(const std::string& busAddress);
  ~PrivateKeyring();  // stops the daemon and removes its folder
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // Stores `secret` in the default collection under `attributes`; false when it fails.
  bool store(const Attributes& attributes, const std::string& secret) const;
  // The secret under `attributes`; nothing when there is none.
  std::optional<std::string> lookup(const Attributes& attributes) const;

 private:
  PrivateKeyring() = default;
  ChildProcess::Environment environment() const;

  std::filesystem::path folder_;
  std::string busAddress_;
  std::optional<ChildProcess> daemon_;
};

}  // namespace welm::test
