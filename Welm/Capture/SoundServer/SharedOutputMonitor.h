#pragma once
// The one record stream on the monitor of the sound server's default output, shared by everyone
// who needs what the output plays: the far-side channel and the echo canceller's reference. A
// second stream on the same monitor is not free: on PulseAudio a stream that asks for another rate
// makes an idle output switch rates under the user, and every new stream on a rewinding monitor
// stalls the others for a moment. So the monitor is read once, at the output's own rate, and each
// consumer converts in process.
//
// The stream runs while at least one consumer is subscribed. It follows the default output when
// it changes (each new stream's first block says it starts anew, and comes with the new format),
// and reconnects a few times when the server goes away; a consumer stays subscribed through both.
// A server that moves the streams on the old output's monitor to the new one's by itself
// (PipeWire does, as it moves a recorder's) moves this one too: it goes on in its format, the
// server converting, less what the server threw away at the move (its blocks say so), instead of
// a new stream whose first blocks come late and padded.
//
// Threads: every public call on a control thread (never the loop thread). Consumers are called on
// the connection's loop thread ("welm-monitor"), one block at a time, and must hand the block on
// and return; a consumer that throws is logged and the others still get the block. When
// unsubscribe() returns, that consumer has no call in flight and gets none later.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Capture/HostClock.h"
#include "Capture/PcmFormat.h"
#include "Capture/SoundServer/PulseRecordStream.h"
#include "Platform/PulseConnection.h"
#include "Platform/PulseControlThread.h"

namespace welm {

class SharedOutputMonitor {
 public:
  struct Options {
    std::string server;  // empty: libpulse's choice
    std::chrono::milliseconds timeout{3000};
    std::uint32_t fragmentFrames = 4096;
    // One channel: the server mixes the output down. False: the output's own channel count.
    bool mono = true;
    // Waits before each reconnect attempt after the server went away; then it gives up.
    std::vector<std::chrono::milliseconds> reconnectDelays{std::chrono::milliseconds(250),
                                                           std::chrono::milliseconds(500), std::chrono::seconds(1),
                                                           std::chrono::seconds(2), std::chrono::seconds(4)};
  };
  // One block and the format it is in (interleaved 32-bit float). The format changes only at a
  // block marked dataLostBefore, when the stream was reopened on another output.
  using Consumer = std::function<void(const PulseRecordStream::Block& block, const PcmFormat& format)>;
  using SubscriptionId = std::uint64_t;
  // The stream's name among the server's streams (ServerSteps): its consumers share it.
  static constexpr const char* kStreamName = "output monitor";

  SharedOutputMonitor(std::shared_ptr<const HostClock> clock, Options options);
  ~SharedOutputMonitor();
  SharedOutputMonitor(const SharedOutputMonitor&) = delete;
  SharedOutputMonitor& operator=(const SharedOutputMonitor&) = delete;

  // Connects when needed and tells the format the default output's monitor is read in. Throws
  // kvz::CaptureError::noOutputDevice when no server answers or it has no usable default output.
  PcmFormat outputFormat();
  // Adds `consumer` and starts the stream when none runs. Throws kvz::CaptureError (noOutputDevice,
  // coreAudio when the stream cannot start); the consumer is not added then.
  SubscriptionId subscribe(Consumer consumer);
  // Removes the consumer; the last one out stops the stream and lets the connection go.
  void unsubscribe(SubscriptionId id);

  // True when the stream is one channel mixed down by the server.
  bool mixesDown() const { return options_.mono; }
  // The monitor recorded now ("" when none). For logs and tests.
  std::string recordedSource() const;

 private:
  void connect();        // mutex_ held; throws PulseError
  void openStream();     // mutex_ held; throws kvz::CaptureError
  void closeStream();    // mutex_ held
  void release();        // mutex_ held: stream and connection
  bool hasConsumers() const;
  void deliver(const PulseRecordStream::Block& block, const PcmFormat& format);  // loop thread
  void onConnectionEvent(PulseConnection::Event event);                         // loop thread
  void followDefaultOutput(bool force);                                          // control thread
  bool followServerMove(const PulseConnection::ServerInfo& server);              // mutex_ held
  void reconnect();                                                              // control thread

  const std::shared_ptr<const HostClock> clockOwner_;
  const HostClock& clock_;
  const Options options_;

  mutable std::mutex mutex_;  // public calls and control-thread work
  std::unique_ptr<PulseControlThread> control_;
  std::unique_ptr<PulseConnection> connection_;
  std::unique_ptr<PulseRecordStream> stream_;
  std::string sink_;
  std::string monitor_;
  // Until when the server may yet move the stream to the new default output's monitor.
  std::optional<std::chrono::steady_clock::time_point> moveDeadline_;

  // Taken by the loop thread for each block; never held while a stream is made or destroyed.
  mutable std::mutex consumersMutex_;
  std::map<SubscriptionId, Consumer> consumers_;
  SubscriptionId nextId_ = 1;
};

}  // namespace welm
