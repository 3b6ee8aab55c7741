#include "PrivateSoundServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "AudioSignals.h"

namespace welm::test {

std::vector<std::string> PrivateSoundServer::standardScript() {
  // The sinks as the server loads them by default: a PulseAudio null sink runs at 44.1 kHz and
  // rewinds, as the sinks of the desktops that run PulseAudio do.
  return {
      "load-module module-null-sink sink_name=spk sink_properties=device.description=Speakers",
      "load-module module-null-sink sink_name=micsink sink_properties=device.description=MicrophoneFeed",
      "load-module module-remap-source source_name=mic master=micsink.monitor "
      "source_properties=device.description=Microphone",
      "set-default-sink spk",
      "set-default-source mic",
  };
}

std::vector<std::string> PrivateSoundServer::steadyScript() {
  auto script = standardScript();
  for (auto& line : script)
    if (line.find("module-null-sink") != std::string::npos) line += " rate=48000 norewinds=1";
  return script;
}

std::unique_ptr<PrivateSoundServer> PrivateSoundServer::start(const std::vector<std::string>& script, Kind kind) {
  const std::vector<std::string> tools = kind == Kind::pipeWire
                                             ? std::vector<std::string>{"pipewire", "wireplumber", "pipewire-pulse",
                                                                        "dbus-daemon", "pactl"}
                                             : std::vector<std::string>{"pulseaudio", "pactl"};
  for (const auto& tool : tools)
    if (!toolAvailable(tool)) return nullptr;
  char pattern[] = "/tmp/welm-pa.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return nullptr;
  std::unique_ptr<PrivateSoundServer> server(new PrivateSoundServer);
  server->kind_ = kind;
  server->script_ = script;
  server->folder_ = pattern;
  if (!server->launch()) return nullptr;
  return server;
}

bool PrivateSoundServer::launch() { return kind_ == Kind::pipeWire ? launchPipeWire() : launchPulseAudio(); }

bool PrivateSoundServer::launchPulseAudio() {
  const auto socket = folder_ / "native";
  address_ = "unix:" + socket.string();
  {
    std::ofstream file(folder_ / "server.pa");
    file << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string() << "\n";
    for (const auto& line : script_) file << line << "\n";
  }
  std::filesystem::remove(socket);
  auto daemon = ChildProcess::start(
      {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit=yes", "-n", "-F",
       (folder_ / "server.pa").string(), "--use-pid-file=no", "--log-target=file:" + (folder_ / "pulse.log").string()},
      {{"PULSE_RUNTIME_PATH", folder_.string()},
       {"PULSE_STATE_PATH", folder_.string()},
       // Off the session bus: the services' own server holds the bus name a daemon takes there.
       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder_ / "no-bus").string()}});
  if (!daemon) return false;
  daemons_.push_back(std::move(*daemon));
  // Seconds on a quiet machine; the bound is for a busy one.
  return answers(std::chrono::steady_clock::now() + std::chrono::seconds(60));
}

// PipeWire keeps no modules across a start: the script's lines are run through pactl once its
// PulseAudio protocol server answers. WirePlumber needs a session bus; each server gets its own.
// On a busy machine a start can still fail (a program that exits, a server slow to answer): the
// whole set is then stopped and started again, within a budget far above a normal start.
bool PrivateSoundServer::launchPipeWire() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int attempt = 1; attempt <= 4; ++attempt) {
    if (launchPipeWireOnce(deadline)) return true;
    kill();
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::fprintf(stderr, "PrivateSoundServer: PipeWire start %d failed, starting again\n", attempt);
  }
  return false;
}

bool PrivateSoundServer::launchPipeWireOnce(std::chrono::steady_clock::time_point deadline) {
  const auto runtime = folder_ / "run";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // What a killed earlier start left behind would read as an answer.
  std::error_code ignored;
  for (const auto& stale : {runtime / "bus", runtime / "pipewire-0", runtime / "pipewire-0.lock",
                            runtime / "pulse" / "native"})
    std::filesystem::remove(stale, ignored);
  address_ = "unix:" + (runtime / "pulse" / "native").string();
  const std::string bus = "unix:path=" + (runtime / "bus").string();
  auto busDaemon = ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus});
  if (!busDaemon) return false;
  daemons_.push_back(std::move(*busDaemon));
  const ChildProcess::Environment environment{{"XDG_RUNTIME_DIR", runtime.string()},
                                              {"PIPEWIRE_RUNTIME_DIR", runtime.string()},
                                              {"XDG_STATE_HOME", (folder_ / "state").string()},
                                              {"XDG_CONFIG_HOME", (folder_ / "config").string()},
                                              {"DBUS_SESSION_BUS_ADDRESS", bus},
                                              {"PULSE_RUNTIME_PATH", (runtime / "pulse").string()}};
  const auto appears = [&](const std::filesystem::path& file) {
    while (!std::filesystem::exists(file)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };
  if (!appears(runtime / "bus")) return false;
  auto pipewire = ChildProcess::start({"pipewire"}, environment);
  if (!pipewire) return false;
  daemons_.push_back(std::move(*pipewire));
  // WirePlumber started before PipeWire's socket exists finds no server and exits, and every
  // default-device line is then refused ("Not supported").
  if (!appears(runtime / "pipewire-0")) return false;
  for (const char* program : {"wireplumber", "pipewire-pulse"}) {
    auto daemon = ChildProcess::start({program}, environment);
    if (!daemon) return false;
    daemons_.push_back(std::move(*daemon));
  }
  if (!answers(deadline)) return false;
  for (const auto& line : script_) {
    std::vector<std::string> args;
    std::istringstream words(line);
    for (std::string word; words >> word;) args.push_back(word);
    // The server answers before the session manager has set itself up, and a line naming a node
    // it has not yet linked is refused ("Not supported"): ask again for a while.
    bool done = pactl(args).has_value();
    while (!done && std::chrono::steady_clock::now() < deadline && allRunning()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      done = pactl(args).has_value();
    }
    if (!done) return false;
  }
  // The session manager links the new nodes a moment after they appear.
  for (int i = 0; i < 100; ++i) {
    const auto info = pactl({"info"});
    if (info && info->find("Default Sink: @") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return allRunning();
}

bool PrivateSoundServer::allRunning() {
  for (auto& daemon : daemons_)
    if (daemon.wait(std::chrono::milliseconds(0))) return false;
  return true;
}

bool PrivateSoundServer::answers(std::chrono::steady_clock::time_point deadline) {
  const std::filesystem::path socket = address_.substr(std::string("unix:").size());
  for (;;) {
    // Ask only once the socket exists, so pactl does not complain on every try.
    if (std::filesystem::exists(socket) && pactl({"info"})) return true;
    if (std::chrono::steady_clock::now() >= deadline || !allRunning()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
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
  // The last started first: the bus goes after the programs on it.
  for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) it->signalAndReap(SIGKILL);
  daemons_.clear();
}

void PrivateSoundServer::signalAll(int signal) {
  for (auto& daemon : daemons_) daemon.kill(signal);
}

void PrivateSoundServer::freeze() { signalAll(SIGSTOP); }

void PrivateSoundServer::thaw() { signalAll(SIGCONT); }

// PipeWire's programs start after their bus: the daemon is the second.
void PrivateSoundServer::signalDaemon(int signal) {
  const std::size_t daemon = kind_ == Kind::pipeWire ? 1 : 0;
  if (daemon < daemons_.size()) daemons_[daemon].kill(signal);
}

void PrivateSoundServer::freezeDaemon() { signalDaemon(SIGSTOP); }

void PrivateSoundServer::thawDaemon() { signalDaemon(SIGCONT); }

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
