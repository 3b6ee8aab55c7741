#pragma once
// The capture engine's sources on a Linux desktop: the sound server's default input (with echo
// cancellation when asked) and the monitor of its default output, the microphone permission
// (always allowed here) and CLOCK_MONOTONIC as the frame clock.
#include <QPointer>
#include <string>

#include "Capture/CaptureEngine.h"
#include "Capture/SleepSignals.h"

namespace welm {

// `server` empty: libpulse's choice (PULSE_SERVER, then the user's server). A missing server
// shows when a recording starts, through the sources' user-facing errors.
CaptureEngine::Dependencies soundServerSources(QPointer<SleepSignals> sleepSignals = {}, std::string server = {});

}  // namespace welm
