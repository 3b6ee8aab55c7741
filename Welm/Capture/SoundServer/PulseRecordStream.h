#pragma once
// One record stream on a named source, delivering interleaved 32-bit float frames in the format
// it was opened with (the server converts from the device). Each block comes with an estimate of
// when its first frame was captured, from the stream latency: libpulse tells no capture time per
// block, and the age of the oldest unread frame is the next best thing. A latency is used only
// from a timing snapshot taken after the stream's first data came (an older one tells the age of
// a snapshot, not of the data), and no estimate lies before the stream was connected.
//
// Threads: construction and destruction on a control thread with the connection's lock NOT held;
// the reader and the event handler run on the connection's loop thread with the lock held.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Capture/HostClock.h"
#include "Platform/PulseConnection.h"
#include "Platform/PulseHandles.h"

namespace welm {

class PulseRecordStream {
 public:
  // How much the server holds for a reader that falls behind before it drops data.
  static constexpr std::uint32_t kHeldSeconds = 4;
  // What a server that moves a record stream to another source throws away of it: PipeWire drops
  // two periods of its graph (2,048 frames at 48 kHz each at the fragment size asked for here;
  // measured against the same audio fed to a source that did not move: 85.2-85.7 ms in 6 of 7
  // moves, three periods once). Neither the latency it reports nor its delivery afterwards shows
  // them.
  static constexpr double kMoveLossSeconds = 2 * 2048.0 / 48000;

  struct Setup {
    std::string device;  // source name
    std::string name = "Welm";
    std::uint32_t sampleRate = 48000;
    int channels = 1;  // fewer than the source has: the server mixes down
    // Frames per read. libpulse's default buffers about two seconds per read; a recording wants
    // blocks of tens of milliseconds.
    std::uint32_t fragmentFrames = 4096;
    bool letDeviceSuspend = false;  // do not keep an idle device awake just for us
  };
  struct Block {
    const float* interleaved = nullptr;  // valid only during the reader call
    std::int64_t frames = 0;
    std::uint64_t estimatedStart = 0;  // HostClock time of the first frame
    bool dataLostBefore = false;       // a hole or an overflow came before it, or it is the first
    // The server moved the stream to another source right before it: the stream goes on, less
    // what the server threw away at the move (kMoveLossSeconds), and in the format it was opened in.
    bool movedBefore = false;
  };
  enum class Event {
    moved,   // the server moved the stream to another source
    failed,  // the stream died (its source went away, or the server killed it)
  };
  using Reader = std::function<void(const Block&)>;
  using EventHandler = std::function<void(Event)>;  // hand the event over and return

  // Connects and waits until the stream runs. Throws PulseError.
  PulseRecordStream(PulseConnection& connection, Setup setup, const HostClock& clock, Reader reader,
                    EventHandler onEvent);
  // Disconnects. When it returns no reader or event call is in flight or follows.
  ~PulseRecordStream();
  PulseRecordStream(const PulseRecordStream&) = delete;
  PulseRecordStream& operator=(const PulseRecordStream&) = delete;

  const Setup& setup() const { return setup_; }
  // The source the stream records now. Lock held.
  std::string deviceName() const;
  // The age of the next unread frame, in seconds (0 when unknown). Lock held.
  double latencySeconds() const;

 private:
  void readAvailable();
  void onStateChanged();
  std::uint64_t estimateStart(std::int64_t frames) const;

  PulseConnection& connection_;
  Setup setup_;
  const HostClock& clock_;
  Reader reader_;
  EventHandler onEvent_;
  pulse::StreamHandle stream_;
  std::size_t frameBytes_ = 0;
  std::vector<float> scratch_;  // loop thread: the copy handed to the reader
  bool live_ = false;           // lock held: events are reported only once the stream ran
  bool dataLost_ = true;        // loop thread; the first block starts the stream
  bool moved_ = false;          // loop thread
  std::uint64_t connectedAt_ = 0;  // HostClock time the stream was asked for
  // Wall-clock time (as libpulse stamps its timing snapshots) the first data was seen; loop thread.
  std::optional<timeval> firstDataAt_;
};

}  // namespace welm
