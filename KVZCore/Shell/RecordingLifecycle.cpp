/*
 * Keeps two things side by side: what the engine is doing and how many deliveries are open. phase
 * derives one answer from both. handle asks allows first and changes state only after a yes, so
 * the rules stand in allows alone and the switch in handle can apply events without checks. The
 * closing and closed flags are never cleared once set.
 */
#include "KVZCore/Shell/RecordingLifecycle.h"

namespace kvz {

using Phase = RecordingLifecycle::Phase;
using Event = RecordingLifecycle::Event;

Phase RecordingLifecycle::phase() const {
  switch (engine_) {
    case Engine::starting:
      return Phase::starting;
    case Engine::recording:
      return Phase::recording;
    case Engine::stopping:
      return Phase::stopping;
    case Engine::idle:
      break;
  }
  // Deliveries show only while the engine is idle: recording with two deliveries open is still
  // Phase::recording.
  return deliveries_ > 0 ? Phase::delivering : Phase::idle;
}

bool RecordingLifecycle::isSettled() const {
  return (engine_ == Engine::idle || engine_ == Engine::recording) && deliveries_ == 0;
}

bool RecordingLifecycle::allows(Event event) const {
  if (closed_) return false;
  switch (event) {
    case Event::startRequested:
      return engine_ == Engine::idle && !closing_;
    case Event::startSucceeded:
    case Event::startFailed:
      // Does not look at closing_, so a start under way when the application quits can still
      // report its result. The stop results below work the same way.
      return engine_ == Engine::starting;
    case Event::stopRequested:
      return engine_ == Engine::recording && !closing_;
    case Event::stopSucceeded:
    case Event::stopFailed:
      return engine_ == Engine::stopping;
    case Event::deliveryBegan:
      return true;
    case Event::deliveryEnded:
      // Keeps the count from going below zero.
      return deliveries_ > 0;
    case Event::closing:
      return !closing_;
    case Event::closed:
      return true;
  }
  return false;
}

bool RecordingLifecycle::handle(Event event) {
  if (!allows(event)) return false;
  switch (event) {
    case Event::startRequested:
      engine_ = Engine::starting;
      break;
    case Event::startSucceeded:
      engine_ = Engine::recording;
      break;
    case Event::stopRequested:
      engine_ = Engine::stopping;
      break;
    case Event::stopSucceeded:
      engine_ = Engine::idle;
      // The stop itself opens the delivery, so its recording needs no deliveryBegan, which would
      // count it twice. One deliveryEnded closes it.
      ++deliveries_;
      break;
    case Event::startFailed:
    case Event::stopFailed:
      // Leaves deliveries_ alone: after a failed start with one delivery open, the phase is
      // delivering again.
      engine_ = Engine::idle;
      break;
    case Event::deliveryBegan:
      ++deliveries_;
      break;
    case Event::deliveryEnded:
      --deliveries_;
      break;
    case Event::closing:
      closing_ = true;
      break;
    case Event::closed:
      *this = RecordingLifecycle{};
      // The reset above drops the engine state and open deliveries, so the phase becomes idle. It
      // also clears both flags, so they must be set after it.
      closing_ = true;
      closed_ = true;
      break;
  }
  return true;
}

std::string toString(Phase phase) {
  switch (phase) {
    case Phase::idle:
      return "idle";
    case Phase::starting:
      return "starting";
    case Phase::recording:
      return "recording";
    case Phase::stopping:
      return "stopping";
    case Phase::delivering:
      return "delivering";
  }
  return "?";
}

std::string toString(Event event) {
  switch (event) {
    case Event::startRequested:
      return "startRequested";
    case Event::startSucceeded:
      return "startSucceeded";
    case Event::startFailed:
      return "startFailed";
    case Event::stopRequested:
      return "stopRequested";
    case Event::stopSucceeded:
      return "stopSucceeded";
    case Event::stopFailed:
      return "stopFailed";
    case Event::deliveryBegan:
      return "deliveryBegan";
    case Event::deliveryEnded:
      return "deliveryEnded";
    case Event::closing:
      return "closing";
    case Event::closed:
      return "closed";
  }
  return "?";
}

}  // namespace kvz
