#pragma once
// Carries one runner call to its end: performs each step the runner asks for (a backend send, an
// availability check, an on-device clean) and hands the result back. Main thread; while it awaits,
// the runner's other calls run in between. The task keeps the runner alive.
#include <memory>

#include <QCoroTask>

#include "Captions/LiveCleanupOnDevice.h"
#include "Captions/LiveCleanupSender.h"
#include "KVZCore/Captions/LiveCleanupOutcome.h"
#include "KVZCore/Captions/LiveCleanupRunner.h"
#include "KVZCore/Captions/LiveCleanupStep.h"

namespace welm {

enum class LiveCleanupCall { tick, flush };

// Never throws: every error of the transport or the cleaner is a step result.
QCoro::Task<kvz::LiveCleanupOutcome> runLiveCleanup(std::shared_ptr<kvz::LiveCleanupRunner> runner,
                                                    LiveCleanupCall call,
                                                    std::shared_ptr<LiveCleanupSender> transport,
                                                    std::shared_ptr<LiveCleanupOnDevice> onDevice);

}  // namespace welm
