#pragma once
// One connection to the sound server (PulseAudio, or PipeWire's pulse server) with its own
// threaded main loop: every libpulse callback of the connection and of its streams runs on that
// loop thread. Each capture source owns one, so a slow or lost server stalls only that source.
//
// Threads: the constructor, the destructor and the blocking queries run on a control thread,
// never on the loop thread. Code that touches the context or a stream holds a Lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/PulseHandles.h"

namespace welm {

class PulseConnection {
 public:
  struct Options {
    std::string clientName = "Welm";
    std::string threadName = "welm-pulse";
    std::string server;  // empty: libpulse's choice (PULSE_SERVER, then the user's server)
    std::chrono::milliseconds timeout{5000};  // bound of the connect and of each query
    // Also report inputsChanged for recording streams and sources coming, changing and going.
    bool watchInputs = false;
  };
  struct ServerInfo {
    std::string defaultSink;    // empty when the server has none
    std::string defaultSource;  // empty when the server has none
    std::string serverName;     // "pulseaudio", "PulseAudio (on PipeWire 0.3.65)", ...
  };
  struct DeviceInfo {
    std::string name;
    std::string monitorSource;  // sinks only: the source that carries what the sink plays
    std::uint32_t sampleRate = 0;
    int channels = 0;
    bool isMonitor = false;  // sources only: it carries what a sink plays, not an input
  };
  enum class Event {
    serverChanged,   // a server-wide setting changed, for example a default device
    connectionLost,  // the context failed; nothing works on this connection any more
    inputsChanged,   // only with Options::watchInputs: a recording stream or a source changed
  };
  // Loop thread, lock held: hand the event to a control thread and return.
  using EventHandler = std::function<void(Event)>;

  // Starts the loop thread and connects. Throws PulseError when no server answers in time.
  explicit PulseConnection(Options options, EventHandler onEvent = {});
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  class Lock {
   public:
    explicit Lock(const PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Blocking queries (control thread, lock NOT held). Throw PulseError on a lost connection or
  // when the server does not answer within the timeout.
  ServerInfo serverInfo();
  std::optional<DeviceInfo> sinkInfo(const std::string& name);
  std::optional<DeviceInfo> sourceInfo(const std::string& name);

  // Lock held, control thread: waits until `done()` is true, the timeout passes or the connection
  // is lost; returns done(). Loop-thread callbacks call signal() when `done` may have changed.
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void signal();
  // Lock held.
  bool isConnected() const;
  int lastError() const;

  // The kernel id of the loop thread (0 before it ran a callback). Any thread.
  int loopThreadId() const { return loopThreadId_.load(); }

  pa_context* context() const { return context_.get(); }
  const Options& options() const { return options_; }

 private:
  void open();
  void close();
  void onStateChanged();
  std::atomic<int> loopThreadId_{0};

  Options options_;
  EventHandler onEvent_;
  pulse::MainloopHandle loop_;     // declared before the context: freed after it
  pulse::ContextHandle context_;
  bool everReady_ = false;  // loop thread, lock held
  bool lostReported_ = false;
};

}  // namespace welm
