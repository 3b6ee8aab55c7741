#pragma once
// The recording the hub drives, as its phases (idle, starting, recording, stopping, delivering)
// and the application's quit: the hub reports each event, the rules of kvz::RecordingLifecycle
// decide whether it applies, and `settled` says when nothing is in flight any more. Made before
// the hub, so the parts built before it (the update controller) read it instead of a copy the
// hub would have to keep in step.
//
// Main thread.
#include <QObject>

#include <functional>

#include "KVZCore/Shell/RecordingLifecycle.h"

namespace welm {

class RecordingTracker final : public QObject {
  Q_OBJECT

 public:
  using Phase = kvz::RecordingLifecycle::Phase;
  using Event = kvz::RecordingLifecycle::Event;

  explicit RecordingTracker(QObject* parent = nullptr);

  const kvz::RecordingLifecycle& lifecycle() const { return lifecycle_; }
  Phase phase() const { return lifecycle_.phase(); }
  bool isSettled() const { return lifecycle_.isSettled(); }
  // Nothing recording and nothing in flight: an update may swap the program now.
  bool isIdle() const { return lifecycle_.phase() == Phase::idle; }
  bool allows(Event event) const { return lifecycle_.allows(event); }

  // Applies `event` when the rules allow it, else logs the refusal; says whether it applied.
  // Emits `settled` when this event ended the last start, stop or delivery in flight; never for
  // `closed`, which abandons whatever was in flight.
  bool handle(Event event);

  // Runs `then` once the recording is settled: at once when it is, else on a later turn of the
  // event loop after it settled (checked again then), unless `context` is gone by that time.
  void whenSettled(QObject* context, std::function<void()> then);

 signals:
  // Once per settle.
  void settled();

 private:
  kvz::RecordingLifecycle lifecycle_;
};

}  // namespace welm
