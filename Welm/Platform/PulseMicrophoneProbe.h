#pragma once
// The microphone as the sound server shows it: available when the server has a default input
// that is a real source, not the monitor of an output. No server counts as not available. A
// connection with a subscription to server changes follows the default input; a lost server is
// retried with growing delays (capped) until it answers again.
//
// Threads: constructed, read and destroyed on the main thread; every sound-server call runs on
// its own control thread, so a hung server never blocks the caller. The destructor waits at most
// one query's timeout.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Courier.h"
#include "Platform/MicrophoneProbe.h"
#include "Platform/PulseConnection.h"
#include "Platform/PulseControlThread.h"

namespace welm {

class PulseMicrophoneProbe final : public MicrophoneProbe {
  Q_OBJECT

 public:
  struct Options {
    std::string server;  // empty: libpulse's choice
    std::chrono::milliseconds timeout{2000};
    // Waits between connection attempts while there is no server; the last one repeats.
    std::vector<std::chrono::milliseconds> retryDelays{std::chrono::milliseconds(250), std::chrono::milliseconds(500),
                                                       std::chrono::seconds(1), std::chrono::seconds(2),
                                                       std::chrono::seconds(5)};
  };

  explicit PulseMicrophoneProbe(Options options, QObject* parent = nullptr);
  explicit PulseMicrophoneProbe(QObject* parent = nullptr) : PulseMicrophoneProbe(Options{}, parent) {}
  ~PulseMicrophoneProbe() override;

  std::optional<bool> inputAvailable() const override { return available_; }
  std::optional<bool> soundServerReachable() const override { return reachable_; }

 private:
  // Control thread.
  void probeUntilConnected();
  bool probeOnce();
  bool queryInput();
  void publish(bool available, bool reachable);
  // Loop thread, lock held.
  void onEvent(PulseConnection::Event event);
  // Main thread.
  void setAvailable(bool available, bool reachable);

  Options options_;
  std::optional<bool> available_;                 // main thread
  std::optional<bool> reachable_;                 // main thread
  std::unique_ptr<PulseConnection> connection_;   // control thread
  Courier* const courier_ = new Courier(this);  // results to the main thread
  PulseControlThread thread_;                     // declared last: stopped first
};

}  // namespace welm
