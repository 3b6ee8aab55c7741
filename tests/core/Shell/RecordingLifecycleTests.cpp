/*
 * Checks the state machine that tracks a recording from the request to start until its result has
 * been delivered. Events drive it: handle applies an event and returns true, or refuses it and
 * leaves the state alone. Beside the phase it keeps a count of deliveries in flight and a closing
 * flag, because a delivery can overlap a new recording and quitting can come at many points. The
 * tests reach each starting state by replaying events through after, so a wrong transition early
 * on shows up in many rows.
 */
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KVZCore/Shell/RecordingLifecycle.h"

using kvz::RecordingLifecycle;

namespace {

using Phase = RecordingLifecycle::Phase;
using Event = RecordingLifecycle::Event;

// The lifecycle after these events, each of which must apply.
RecordingLifecycle after(std::initializer_list<Event> events) {
  RecordingLifecycle lifecycle;
  for (Event event : events) {
    // A refusal is reported but does not stop the replay, because a fatal assertion needs a
    // function that returns void.
    EXPECT_TRUE(lifecycle.handle(event)) << "setting up: " << kvz::toString(event) << " refused";
  }
  return lifecycle;
}

// Copying an initializer_list does not copy its elements, so the tables below refer to the arrays
// behind these constants. Those live as long as the constants do.
const std::initializer_list<Event> kStarting{Event::startRequested};
const std::initializer_list<Event> kRecording{Event::startRequested, Event::startSucceeded};
const std::initializer_list<Event> kStopping{Event::startRequested, Event::startSucceeded, Event::stopRequested};
// The successful stop itself starts the delivery, so this state has one in flight without a
// deliveryBegan.
const std::initializer_list<Event> kDelivering{Event::startRequested, Event::startSucceeded, Event::stopRequested,
                                               Event::stopSucceeded};
// The delivery begins before the start, which is legal from the delivering phase. The result is a
// recording with one delivery still counted.
const std::initializer_list<Event> kRecordingWhileDelivering{Event::deliveryBegan, Event::startRequested,
                                                             Event::startSucceeded};
const std::initializer_list<Event> kClosingWhileStarting{Event::startRequested, Event::closing};
const std::initializer_list<Event> kClosingWhileRecording{Event::startRequested, Event::startSucceeded, Event::closing};
const std::initializer_list<Event> kClosingWhileStopping{Event::startRequested, Event::startSucceeded,
                                                         Event::stopRequested, Event::closing};
const std::initializer_list<Event> kClosingWhileDelivering{Event::deliveryBegan, Event::closing};
// Goes straight from recording to closed, showing that the closing event is not required first.
const std::initializer_list<Event> kClosed{Event::startRequested, Event::startSucceeded, Event::closed};

// The defaults describe a lifecycle with no delivery that is not quitting, so a row names only
// what differs.
struct Expected {
  Phase phase;
  int deliveries = 0;
  bool closing = false;
};

TEST(RecordingLifecycle, AppliesOnlyTheLegalEventsOfEachPhase) {
  struct Case {
    const char* name;
    std::initializer_list<Event> from;
    Event event;
    std::optional<Expected> expected;  // none: refused, nothing changes
  };
  // The delivery count decides where a phase falls back to: a failed start returns to delivering
  // if one is in flight, otherwise to idle. Once closing is set, new starts and stops are refused,
  // but the outcomes of those already under way still apply. Closed drops the count to 0 even with
  // a delivery in flight.
  const Case cases[] = {
      {"a start from idle", {}, Event::startRequested, Expected{Phase::starting}},
      {"a start while the last one is delivered", {Event::deliveryBegan}, Event::startRequested,
       Expected{Phase::starting, 1}},
      {"a second start while starting", kStarting, Event::startRequested, std::nullopt},
      {"a start while recording", kRecording, Event::startRequested, std::nullopt},
      {"a start while stopping", kStopping, Event::startRequested, std::nullopt},
      {"the start succeeds", kStarting, Event::startSucceeded, Expected{Phase::recording}},
      {"the start fails", kStarting, Event::startFailed, Expected{Phase::idle}},
      {"a start's failure back to a delivery", {Event::deliveryBegan, Event::startRequested}, Event::startFailed,
       Expected{Phase::delivering, 1}},
      {"a start's outcome while idle", {}, Event::startSucceeded, std::nullopt},
      {"a start's outcome while recording", kRecording, Event::startFailed, std::nullopt},
      {"a stop while idle", {}, Event::stopRequested, std::nullopt},
      {"a stop while starting", kStarting, Event::stopRequested, std::nullopt},
      {"a stop while recording", kRecording, Event::stopRequested, Expected{Phase::stopping}},
      {"a second stop while stopping", kStopping, Event::stopRequested, std::nullopt},
      {"the stop hands its recording on", kStopping, Event::stopSucceeded, Expected{Phase::delivering, 1}},
      {"the stop fails", kStopping, Event::stopFailed, Expected{Phase::idle}},
      {"a stop's outcome while recording", kRecording, Event::stopSucceeded, std::nullopt},
      {"a stop's outcome while delivering", kDelivering, Event::stopFailed, std::nullopt},
      {"the store answers", kDelivering, Event::deliveryEnded, Expected{Phase::idle}},
      {"an answer with nothing delivered", {}, Event::deliveryEnded, std::nullopt},
      {"an answer while recording with nothing delivered", kRecording, Event::deliveryEnded, std::nullopt},
      {"a recovered recording while idle", {}, Event::deliveryBegan, Expected{Phase::delivering, 1}},
      {"a recovered recording while recording", kRecording, Event::deliveryBegan, Expected{Phase::recording, 1}},
      {"a second delivery", kDelivering, Event::deliveryBegan, Expected{Phase::delivering, 2}},
      {"a delivery ends while recording", kRecordingWhileDelivering, Event::deliveryEnded,
       Expected{Phase::recording}},
      {"quitting while recording", kRecording, Event::closing, Expected{Phase::recording, 0, true}},
      {"quitting twice", kClosingWhileRecording, Event::closing, std::nullopt},
      {"no start once quitting", {Event::closing}, Event::startRequested, std::nullopt},
      {"no stop once quitting", kClosingWhileRecording, Event::stopRequested, std::nullopt},
      {"a start in flight finishes while quitting", kClosingWhileStarting, Event::startSucceeded,
       Expected{Phase::recording, 0, true}},
      {"a stop in flight finishes while quitting", kClosingWhileStopping, Event::stopSucceeded,
       Expected{Phase::delivering, 1, true}},
      {"a delivery ends while quitting", kClosingWhileDelivering, Event::deliveryEnded,
       Expected{Phase::idle, 0, true}},
      {"a recovery finished while quitting is delivered", kClosingWhileRecording, Event::deliveryBegan,
       Expected{Phase::recording, 1, true}},
      {"closing a running recording", kRecording, Event::closed, Expected{Phase::idle, 0, true}},
      {"closing with a delivery in flight", kDelivering, Event::closed, Expected{Phase::idle, 0, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLifecycle lifecycle = after(c.from);
    // Kept as a copy, so that a refused event can be compared against the complete earlier state.
    const RecordingLifecycle before = lifecycle;
    // Asked before handle, which may change the phase and with it the answer.
    EXPECT_EQ(lifecycle.allows(c.event), c.expected.has_value());
    EXPECT_EQ(lifecycle.handle(c.event), c.expected.has_value());
    if (!c.expected) {
      EXPECT_EQ(lifecycle, before) << "a refused event changes nothing";
      // A refused row has no expected state to read below.
      continue;
    }
    // Compared as text so that a failure prints the names of the phases.
    EXPECT_EQ(kvz::toString(lifecycle.phase()), kvz::toString(c.expected->phase));
    EXPECT_EQ(lifecycle.deliveries(), c.expected->deliveries);
    EXPECT_EQ(lifecycle.isClosing(), c.expected->closing);
  }
}

TEST(RecordingLifecycle, SettledMeansNoStartStopOrDeliveryInFlight) {
  struct Case {
    const char* name;
    std::initializer_list<Event> events;
    bool settled;
  };
  // A running recording counts as settled, since nothing is waiting for an outcome, but not while
  // a delivery runs beside it. Quitting does not change the answer: a recording stays settled and
  // a stop under way does not.
  const Case cases[] = {
      {"idle", {}, true},
      {"starting", kStarting, false},
      {"recording", kRecording, true},
      {"stopping", kStopping, false},
      {"delivering", kDelivering, false},
      {"recording while a recovered recording is delivered", kRecordingWhileDelivering, false},
      {"delivered", {Event::deliveryBegan, Event::deliveryEnded}, true},
      {"quitting while recording", kClosingWhileRecording, true},
      {"quitting while stopping", kClosingWhileStopping, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(after(c.events).isSettled(), c.settled);
  }
}

TEST(RecordingLifecycle, ClosedIsFinal) {
  RecordingLifecycle lifecycle = after(kClosed);
  EXPECT_TRUE(lifecycle.isClosed());
  EXPECT_TRUE(lifecycle.isClosing());
  // The list includes closed itself, so closing a second time is refused as well. A new event has
  // to be added here by hand to be covered.
  const Event every[] = {Event::startRequested, Event::startSucceeded, Event::startFailed, Event::stopRequested,
                         Event::stopSucceeded,  Event::stopFailed,     Event::deliveryBegan, Event::deliveryEnded,
                         Event::closing,        Event::closed};
  // All events go to the same lifecycle, so one that was wrongly accepted could also affect the
  // checks after it.
  for (Event event : every) {
    SCOPED_TRACE(kvz::toString(event));
    EXPECT_FALSE(lifecycle.handle(event));
  }
}

}  // namespace
