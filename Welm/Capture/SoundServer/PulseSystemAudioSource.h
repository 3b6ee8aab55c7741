#pragma once
// The far side of a call on Linux: the monitor of the sound server's default output (sink), read
// through the SharedOutputMonitor it shares with the echo canceller's reference. The server mixes
// it down to mono when asked. When the default output changes (a headset is plugged in) the
// monitor follows it, and a new output's other rate is resampled here to the format this source
// reported; when the server goes away the monitor reconnects a few times. An idle output's monitor
// may deliver nothing until something plays; the block times then jump, and the engine turns the
// jump into silence.
//
// Threads: lifecycle calls as SystemAudioSource states; the handler runs on the monitor's loop
// thread ("welm-monitor").
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Capture/HostClock.h"
#include "Capture/MonoResampler.h"
#include "Capture/SoundServer/SharedOutputMonitor.h"
#include "Capture/SystemAudioSource.h"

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

  // Without `monitor` (or when it does not mix down as `config` asks) the source reads the
  // output through a monitor of its own.
  PulseSystemAudioSource(Config config, std::shared_ptr<const HostClock> clock, Options options,
                         std::shared_ptr<SharedOutputMonitor> monitor = {});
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
  void unsubscribe();  // mutex_ held
  void onBlock(const PulseRecordStream::Block& block, const PcmFormat& format);  // monitor's loop thread

  const Config config_;
  const std::shared_ptr<SharedOutputMonitor> monitor_;

  mutable std::mutex mutex_;  // lifecycle calls
  std::optional<SharedOutputMonitor::SubscriptionId> subscription_;
  std::atomic<bool> wanted_{false};  // between start() and pause() or destroy()

  // Used by the monitor's loop thread while subscribed; replaced only while not subscribed.
  Handler handler_;
  // A later output's other rate to the reported one; made when blocks come in another format.
  std::unique_ptr<MonoResampler> converter_;
  bool formatWarned_ = false;

  mutable std::mutex formatMutex_;
  std::optional<PcmFormat> format_;
};

}  // namespace welm
