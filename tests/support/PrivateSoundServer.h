#pragma once
// A sound server of a test's own on a socket in a temporary folder, set up by a script of module
// lines: a PulseAudio daemon, or PipeWire with WirePlumber and its PulseAudio protocol server (each
// on a private bus, without systemd). Tests that switch default devices or unload them use one, so
// they never disturb tests that share the services' server at the same time.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace welm::test {

class PrivateSoundServer {
 public:
  enum class Kind { pulseAudio, pipeWire };
  static const char* name(Kind kind) { return kind == Kind::pipeWire ? "PipeWire" : "PulseAudio"; }

  // The layout of the test services: null sink "spk" (default output), null sink "micsink" whose
  // monitor is remapped as "mic" (default input), as the server loads them by default.
  static std::vector<std::string> standardScript();
  // The same devices on sinks that do not rewind, at 48 kHz, for tests of what happens once data
  // flows: a PulseAudio sink that rewinds holds a new monitor stream's first data back for up to
  // two seconds (parecord's too), which a test of a short recording would measure instead.
  static std::vector<std::string> steadyScript();

  // Starts the server with the native protocol and `script`. Nothing when its programs are
  // missing or it does not answer within a bound far above a normal start (PipeWire is started
  // again within that bound when a start fails).
  static std::unique_ptr<PrivateSoundServer> start(const std::vector<std::string>& script = standardScript(),
                                                   Kind kind = Kind::pulseAudio);
  ~PrivateSoundServer();
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  // For libpulse's server option and PULSE_SERVER.
  const std::string& address() const { return address_; }
  const std::filesystem::path& folder() const { return folder_; }
  Kind kind() const { return kind_; }

  // Runs pactl against this server: its standard output, or nothing when it failed.
  std::optional<std::string> pactl(const std::vector<std::string>& args) const;
  // The index of the loaded module whose arguments hold `argument` (e.g. "sink_name=micsink").
  std::optional<std::string> moduleIndexOf(const std::string& argument) const;
  // Starts paplay of `file` into `sink`; wait on the returned process. The player's buffer is also
  // how long the sink renders ahead. A short one keeps the blocks small; on a busy machine such a
  // player may run dry and leave holes in what it plays.
  std::optional<ChildProcess> play(const std::string& sink, const std::filesystem::path& file,
                                   std::chrono::milliseconds buffer = std::chrono::milliseconds(40)) const;
  // Stops the server's programs at once (SIGKILL), as a crashed server.
  void kill();
  // Starts it again on the same socket with the same script; false when it does not answer.
  bool restart();
  // Halts the server's programs without ending them (SIGSTOP), as a hung server; thaw() lets them go on.
  void freeze();
  void thaw();
  // Halts only the daemon that runs the devices (pulseaudio, or pipewire), as a server that stalls
  // for a moment under load; thawDaemon() lets it go on.
  void freezeDaemon();
  void thawDaemon();

 private:
  PrivateSoundServer() = default;
  bool launch();
  bool launchPulseAudio();
  bool launchPipeWire();
  bool launchPipeWireOnce(std::chrono::steady_clock::time_point deadline);
  // False once any of the server's programs has exited.
  bool allRunning();
  bool answers(std::chrono::steady_clock::time_point deadline);
  void signalAll(int signal);
  void signalDaemon(int signal);

  Kind kind_ = Kind::pulseAudio;
  std::vector<std::string> script_;
  std::filesystem::path folder_;
  std::string address_;
  // The programs that make the server, in start order (PipeWire's bus first).
  std::vector<ChildProcess> daemons_;
};

// Runs a program and returns its standard output, or nothing when it fails or does not end in time.
std::optional<std::string> runAndRead(const std::vector<std::string>& argv,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20),
                                      const ChildProcess::Environment& environment = {});

// A mono 32-bit float WAV file with a sine of `frequency` Hz (sox). False when sox fails.
bool writeToneFile(const std::filesystem::path& file, double frequency, double seconds, double amplitude,
                   int sampleRate = 48000);

}  // namespace welm::test
