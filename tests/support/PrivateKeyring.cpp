#include "PrivateKeyring.h"

#include <system_error>
#include <thread>
#include <unistd.h>

#include "AudioSignals.h"
#include "PrivateSoundServer.h"

namespace welm::test {

namespace {

using namespace std::chrono_literals;

std::vector<std::string> withAttributes(std::vector<std::string> argv, const PrivateKeyring::Attributes& attributes) {
  for (const auto& [name, value] : attributes) {
    argv.push_back(name);
    argv.push_back(value);
  }
  return argv;
}

}  // namespace

std::unique_ptr<PrivateKeyring> PrivateKeyring::start(const std::string& busAddress) {
  if (busAddress.empty() || !toolAvailable("gnome-keyring-daemon") || !toolAvailable("secret-tool")) return nullptr;
  char pattern[] = "/tmp/welm-keyring.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return nullptr;
  std::unique_ptr<PrivateKeyring> keyring(new PrivateKeyring);
  keyring->folder_ = pattern;
  keyring->busAddress_ = busAddress;
  std::error_code error;
  for (const char* sub : {"home", "data", "run"}) std::filesystem::create_directory(keyring->folder_ / sub, error);
  if (error) return nullptr;

  // Its own runtime folder and no inherited control address: with either shared, the daemon
  // would hand the password to a keyring that is already running instead of starting its own.
  // In the foreground it reads the login keyring's password from standard input until its end.
  auto daemon = ChildProcess::start(
      {"env", "-u", "GNOME_KEYRING_CONTROL", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
      keyring->environment());
  if (!daemon) return nullptr;
  keyring->daemon_.emplace(std::move(*daemon));
  keyring->daemon_->write("welm-test");
  keyring->daemon_->closeInput();

  const std::vector<std::string> hasOwner{"dbus-send",
                                          "--bus=" + busAddress,
                                          "--print-reply",
                                          "--dest=org.freedesktop.DBus",
                                          "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner",
                                          "string:org.freedesktop.secrets"};
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto reply = runAndRead(hasOwner, 5s);
    if (reply && reply->find("true") != std::string::npos) return keyring;
    std::this_thread::sleep_for(100ms);
  }
  return nullptr;
}

PrivateKeyring::~PrivateKeyring() {
  daemon_.reset();  // kills the daemon
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

ChildProcess::Environment PrivateKeyring::environment() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
          {"HOME", (folder_ / "home").string()},
          {"XDG_DATA_HOME", (folder_ / "data").string()},
          {"XDG_RUNTIME_DIR", (folder_ / "run").string()}};
}

bool PrivateKeyring::store(const Attributes& attributes, const std::string& secret) const {
  auto tool = ChildProcess::start(withAttributes({"secret-tool", "store", "--label=welm test"}, attributes), environment());
  if (!tool) return false;
  // The secret goes through standard input, never the argument list.
  if (!tool->write(secret)) return false;
  tool->closeInput();
  return tool->wait(10s) == 0;
}

std::optional<std::string> PrivateKeyring::lookup(const Attributes& attributes) const {
  auto secret = runAndRead(withAttributes({"secret-tool", "lookup"}, attributes), 10s, environment());
  // The reader ends the tool's one line with a line feed the secret does not have.
  if (secret && !secret->empty() && secret->back() == '\n') secret->pop_back();
  return secret;
}

}  // namespace welm::test
