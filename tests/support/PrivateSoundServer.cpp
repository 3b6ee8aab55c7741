#include "PrivateSoundServer.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "AudioSignals.h"

namespace welm::test {

std::vector<std::string> PrivateSoundServer::standardScript() {
  // Without rewinds: a null sink that rewinds re-renders what its monitor already sent, so the
  // monitor hands out a stretch twice, which no real input does.
  return {
      "load-module module-null-sink sink_name=spk sink_properties=device.description=Speakers rate=48000 norewinds=1",
      "load-module module-null-sink sink_name=micsink sink_properties=device.description=MicrophoneFeed rate=48000 "
      "norewinds=1",
      "load-module module-remap-source source_name=mic master=micsink.monitor "
      "source_properties=device.description=Microphone",
      "set-default-sink spk",
      "set-default-source mic",
  };
}

std::unique_ptr<PrivateSoundServer> PrivateSoundServer::start(const std::vector<std::string>& script) {
  if (!toolAvailable("pulseaudio") || !toolAvailable("pactl")) return nullptr;
  char pattern[] = "/tmp/welm-pa.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return nullptr;
  std::unique_ptr<PrivateSoundServer> server(new PrivateSoundServer);
  server->folder_ = pattern;
  const auto socket = server->folder_ / "native";
  server->address_ = "unix:" + socket.string();
  {
    std::ofstream file(server->folder_ / "server.pa");
    file << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string() << "\n";
    for (const auto& line : script) file << line << "\n";
  }
  if (!server->launch()) return nullptr;
  return server;
}

bool PrivateSoundServer::launch() {
  const auto socket = folder_ / "native";
  std::filesystem::remove(socket);
  auto daemon = ChildProcess::start(
      {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit=yes", "-n", "-F",
       (folder_ / "server.pa").string(), "--use-pid-file=no", "--log-target=file:" + (folder_ / "pulse.log").string()},
      {{"PULSE_RUNTIME_PATH", folder_.string()},
       {"PULSE_STATE_PATH", folder_.string()},
       // Off the session bus: the services' own server holds the bus name a daemon takes there.
       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_ / "no-bus").string()}});
  if (!daemon) return false;
  daemon_.emplace(std::move(*daemon));
  for (int i = 0; i < 100; ++i) {
    // Ask only once the socket exists, so pactl does not complain on every try.
    if (std::filesystem::exists(socket) && pactl({"info"})) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool PrivateSoundServer::restart() {
  kill();
  return launch();
}

PrivateSoundServer::~PrivateSoundServer() {
  kill();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void PrivateSoundServer::kill() {
  if (!daemon_) return;
  daemon_->kill(SIGKILL);
  daemon_->wait(std::chrono::seconds(5));
  daemon_.reset();
}

void PrivateSoundServer::freeze() {
  if (daemon_) daemon_->kill(SIGSTOP);
}

void PrivateSoundServer::thaw() {
  if (daemon_) daemon_->kill(SIGCONT);
}

std::optional<std::string> PrivateSoundServer::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl", "--server=" + address_};
  argv.insert(argv.end(), args.begin(), args.end());
  return runAndRead(argv);
}

std::optional<std::string> PrivateSoundServer::moduleIndexOf(const std::string& argument) const {
  const auto modules = pactl({"list", "short", "modules"});
  if (!modules) return std::nullopt;
  std::istringstream lines(*modules);
  for (std::string line; std::getline(lines, line);)
    if (line.find(argument) != std::string::npos) return line.substr(0, line.find('\t'));
  return std::nullopt;
}

std::optional<ChildProcess> PrivateSoundServer::play(const std::string& sink, const std::filesystem::path& file,
                                                     std::chrono::milliseconds buffer) const {
  // Never the default buffer: with it a short file starts playing only once it has been read whole.
  return ChildProcess::start({"paplay", "--server=" + address_, "--device=" + sink,
                              "--latency-msec=" + std::to_string(buffer.count()), file.string()});
}

std::optional<std::string> runAndRead(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                      const ChildProcess::Environment& environment) {
  auto child = ChildProcess::start(argv, environment);
  if (!child) return std::nullopt;
  child->closeInput();
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (auto line = child->readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
             deadline - std::chrono::steady_clock::now()))) {
    output += *line + "\n";
  }
  const auto status = child->wait(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
  if (!status || *status != 0) return std::nullopt;
  return output;
}

bool writeToneFile(const std::filesystem::path& file, double frequency, double seconds, double amplitude,
                   int sampleRate) {
  return runAndRead({"sox", "-n", "-r", std::to_string(sampleRate), "-c", "1", "-b", "32", "-e", "floating-point",
                     file.string(), "synth", std::to_string(seconds), "sine", std::to_string(frequency), "vol",
                     std::to_string(amplitude)})
      .has_value();
}

}  // namespace welm::test
