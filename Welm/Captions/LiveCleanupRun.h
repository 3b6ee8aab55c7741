#pragma once
// Carries one runner call to its end: performs each step the runner asks for (a backend send, an
// availability check, an on-device clean) and hands the result back. Main thread; while it awaits,
// the runner's other calls run in between. The task keeps the runner alive.
#include <memory>

#include <QCoroTask>

#include "Captions/MacLiveCleanupOnDevice.h"
#include "Captions/MacLiveCleanupTransport.h"
#include "KVZCore/Captions/MacLiveCleanupOutcome.h"
#include "KVZCore/Captions/MacLiveCleanupRunner.h"
#include "KVZCore/Captions/MacLiveCleanupStep.h"

namespace welm {

enum class LiveCleanupCall { tick, flush };

// Never throws: every error of the transport or the cleaner is a step result.
QCoro::Task<kvz::MacLiveCleanupOutcome> runLiveCleanup(std::shared_ptr<kvz::MacLiveCleanupRunner> runner,
                                                       LiveCleanupCall call,
                                                       std::shared_ptr<MacLiveCleanupTransport> transport,
                                                       std::shared_ptr<MacLiveCleanupOnDevice> onDevice);

}  // namespace welm
