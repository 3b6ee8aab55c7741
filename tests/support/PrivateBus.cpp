/*
 * Runs a dbus-daemon on a socket in a fresh temporary folder. start() writes the configuration and
 * service files first, launches the daemon, and takes the address it prints as the sign that it is
 * up. Each failed step returns null, and the destructor stops the daemon and removes the folder.
 */
#include "PrivateBus.h"

#include <fstream>
#include <system_error>

#include "AudioSignals.h"

namespace welm::test {

namespace {

// A session bus that reads activatable services from one folder only, so the machine's own
// services cannot leak into a test.
std::string configText(const std::filesystem::path& folder) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path=" + (folder / "bus").string() + "</listen>\n"
         "  <servicedir>" + (folder / "services").string() + "</servicedir>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

bool writeFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  // Flushing first brings out buffered write errors; a file that did not open also gives false.
  return static_cast<bool>(out.flush());
}

}  // namespace

std::unique_ptr<PrivateBus> PrivateBus::start(const std::vector<std::pair<std::string, std::string>>& services) {
  if (!toolAvailable("dbus-daemon")) return nullptr;
  char pattern[] = "/tmp/welm-bus.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return nullptr;
  // Made before the remaining steps, so that each early return below also deletes the folder
  // through the destructor.
  std::unique_ptr<PrivateBus> bus(new PrivateBus);
  bus->folder_ = pattern;
  std::error_code error;
  std::filesystem::create_directory(bus->serviceDirectory(), error);
  if (error || !writeFile(bus->folder_ / "bus.conf", configText(bus->folder_))) return nullptr;
  for (const auto& [name, text] : services) {
    if (!writeFile(bus->serviceDirectory() / name, text)) return nullptr;
  }
  // Without forking, the bus stays this child process, so killing the child ends it; its address
  // goes to standard output, where readLine() finds it.
  auto daemon = ChildProcess::start({"dbus-daemon", "--nofork", "--nopidfile", "--print-address=1",
                                     "--config-file=" + (bus->folder_ / "bus.conf").string()});
  if (!daemon) return nullptr;
  bus->daemon_.emplace(std::move(*daemon));
  const auto address = bus->daemon_->readLine(std::chrono::seconds(30));
  if (!address || address->empty()) return nullptr;
  bus->address_ = *address;
  return bus;
}

PrivateBus::~PrivateBus() {
  daemon_.reset();  // kills the bus
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace welm::test
