#pragma once
// The recording streams as the sound server shows them. A connection subscribed to recording
// streams and sources re-reads the list after each change and keeps it for the main thread; a
// lost server empties it (the detector counts that as a release) and is retried with growing
// delays (capped) until it answers again.
//
// Threads: constructed, read and destroyed on the main thread; every sound-server call runs on
// the probe's control thread. The destructor waits at most one query's timeout.
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Detection/AudioInputProbe.h"
#include "Platform/Courier.h"
#include "Platform/PulseConnection.h"
#include "Platform/PulseControlThread.h"

namespace welm {

class PulseAudioInputProbe final : public QObject, public AudioInputProbe {
  Q_OBJECT

 public:
  struct Options {
    std::string server;  // empty: libpulse's choice
    std::chrono::milliseconds timeout{2000};
    std::vector<std::chrono::milliseconds> retryDelays{std::chrono::milliseconds(250), std::chrono::milliseconds(500),
                                                       std::chrono::seconds(1), std::chrono::seconds(2),
                                                       std::chrono::seconds(5)};
  };

  explicit PulseAudioInputProbe(Options options, QObject* parent = nullptr);
  explicit PulseAudioInputProbe(QObject* parent = nullptr) : PulseAudioInputProbe(Options{}, parent) {}
  ~PulseAudioInputProbe() override;

  std::vector<AudioInputStream> inputStreams() const override { return streams_; }

 signals:
  // The list changed (main thread).
  void changed();

 private:
  // Control thread.
  void readUntilConnected();
  bool readOnce();
  std::vector<AudioInputStream> queryStreams();
  void publish(std::vector<AudioInputStream> streams);
  // Loop thread, lock held.
  void onEvent(PulseConnection::Event event);
  // Main thread.
  void setStreams(std::vector<AudioInputStream> streams);

  Options options_;
  std::vector<AudioInputStream> streams_;        // main thread
  std::unique_ptr<PulseConnection> connection_;  // control thread
  std::atomic<bool> rereadQueued_{false};        // coalesces bursts of change events
  Courier* const courier_ = new Courier(this);  // results to the main thread
  PulseControlThread thread_;                    // declared last: stopped first
};

}  // namespace welm
