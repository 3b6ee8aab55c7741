#pragma once
// The far side of a call on Linux: a record stream on the monitor of the sound server's default
// output (sink). The server mixes it down to mono when asked. When the default output changes (a
// headset is plugged in) the stream follows it; when the server goes away it reconnects a few
// times. An idle output's monitor may deliver nothing until something plays; the block times then
// jump, and the engine turns the jump into silence.
//
// Threads: lifecycle calls as SystemAudioSource states; the handler runs on the connection's loop
// thread ("welm-systemtap"); device changes and reconnects run on a control thread.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Capture/HostClock.h"
#include "Capture/SystemAudioSource.h"
#include "Platform/PulseConnection.h"
#include "Platform/PulseControlThread.h"
#include "Capture/SoundServer/PulseRecordStream.h"

namespace welm {

class PulseSystemAudioSource final : public SystemAudioSource {
 public:
  struct Options {
    std::string server;  // empty: libpulse's choice
    std::chrono::milliseconds timeout{3000};
    std::uint32_t fragmentFrames = 4096;
    // Waits before each reconnect attempt after the server went away; then it gives up.
    std::vector<std::chrono::milliseconds> reconnectDelays{std::chrono::milliseconds(250),
                                                           std::chrono::milliseconds(500), std::chrono::seconds(1),
                                                           std::chrono::seconds(2), std::chrono::seconds(4)};
  };

  PulseSystemAudioSource(Config config, std::shared_ptr<const HostClock> clock, Options options);
  PulseSystemAudioSource(Config config, std::shared_ptr<const HostClock> clock) : PulseSystemAudioSource(config, std::move(clock), Options{}) {}
  ~PulseSystemAudioSource() override;

  // Throws kvz::CaptureError: noOutputDevice when no server answers or it has no default output.
  void create() override;
  // Interleaved 32-bit float at the output's rate; one channel when mono is asked.
  std::optional<PcmFormat> streamFormat() const override;
  // Throws kvz::CaptureError: noOutputDevice as create(), coreAudio when the stream cannot start.
  void start(Handler handler) override;
  void pause() override;
  bool isRunning() const override { return wanted_.load(); }
  void destroy() override;

  // The source recorded now ("" when none). For logs and tests.
  std::string recordedSource() const;

 private:
  void openStream();   // mutex_ held
  void closeStream();  // mutex_ held
  void onConnectionEvent(PulseConnection::Event event);  // loop thread
  void followDefaultOutput(bool force);                  // control thread
  void reconnect();                                      // control thread
  void connect();                                        // mutex_ held; throws PulseError
  void resetConnection();                                // mutex_ held

  const Config config_;
  const std::shared_ptr<const HostClock> clockOwner_;
  const HostClock& clock_;
  const Options options_;

  mutable std::mutex mutex_;  // lifecycle calls and control-thread work
  std::unique_ptr<PulseControlThread> control_;
  std::unique_ptr<PulseConnection> connection_;
  std::unique_ptr<PulseRecordStream> stream_;
  Handler handler_;  // replaced only while no stream exists; read by the stream's reader
  std::string sink_;
  std::string monitor_;
  std::atomic<bool> wanted_{false};  // between start() and pause() or destroy()

  mutable std::mutex formatMutex_;
  std::optional<PcmFormat> format_;
};

}  // namespace welm
