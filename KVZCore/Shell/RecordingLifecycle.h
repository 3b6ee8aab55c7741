#pragma once
// The life of the recording the hub drives, from the start request to the upload store's answer,
// and the application's quit. It alone decides which event applies when: `handle` applies a legal
// event and refuses any other, leaving the value as it was.
//
// A finished recording (a stop's, or one recovered at launch) is in delivery until the upload
// store answered for it; deliveries run beside the recording, so a new start may begin while the
// last recording is still delivered. Once the application quits (`closing`) nothing new begins,
// and what runs may finish; `closed` ends it all.
#include <string>

namespace kvz {

class RecordingLifecycle {
 public:
  enum class Phase {
    idle,        // nothing recording, nothing in flight
    starting,    // the engine starts on a worker
    recording,
    stopping,    // the engine stops and joins on a worker
    delivering,  // no recording, but finished ones are being handed to the upload store
  };

  enum class Event {
    startRequested,  // idle or delivering → starting
    startSucceeded,  // starting → recording
    startFailed,     // starting → idle (or delivering)
    stopRequested,   // recording → stopping
    stopSucceeded,   // stopping → delivering its recording
    stopFailed,      // stopping → idle (or delivering)
    deliveryBegan,   // a recovered recording is handed to the upload store; any phase
    deliveryEnded,   // the store answered for one delivery
    closing,         // the application quits: no start or stop begins from now on
    closed,          // the work ended; a running recording stays on disk for the next start to
                     // recover. Legal from anything not closed, and nothing applies afterwards.
  };

  Phase phase() const;
  // Finished recordings handed to the upload store that it has not answered for yet.
  int deliveries() const { return deliveries_; }
  // The application quits (closing or closed).
  bool isClosing() const { return closing_; }
  bool isClosed() const { return closed_; }
  // No start, stop or delivery in flight: idle, or recording with nothing delivered.
  bool isSettled() const;

  // Whether `event` would apply now.
  bool allows(Event event) const;
  // Applies `event` when it is legal and says whether it did; a refused event changes nothing.
  bool handle(Event event);

  friend bool operator==(const RecordingLifecycle&, const RecordingLifecycle&) = default;

 private:
  // The engine's own part of the phase; deliveries are counted beside it.
  enum class Engine { idle, starting, recording, stopping };

  Engine engine_ = Engine::idle;
  int deliveries_ = 0;
  bool closing_ = false;
  bool closed_ = false;
};

// "idle", "starting", ... for logs.
std::string toString(RecordingLifecycle::Phase phase);
std::string toString(RecordingLifecycle::Event event);

}  // namespace kvz
