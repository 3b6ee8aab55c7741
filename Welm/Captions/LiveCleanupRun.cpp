/*
 * Drives the runner as a state machine: each step names an action, the loop performs it and feeds
 * the result back, and the runner answers with the next step until one is finished. The helpers
 * turn exceptions into runner calls, so a failed send or clean yields another step instead of
 * breaking the loop.
 */
#include "Captions/LiveCleanupRun.h"

#include "KVZCore/Captions/LiveCleanupFailure.h"

namespace welm {

namespace {

using Step = kvz::LiveCleanupStep;

QCoro::Task<Step> sendStep(kvz::LiveCleanupRunner& runner, LiveCleanupSender& transport,
                           kvz::LiveCleanupRequest request) {
  // The result is handed over after the try blocks: no await runs inside a handler.
  std::optional<kvz::LiveCleanupResponse> response;
  // Stays empty for an exception of another type, which is then reported through serverErred()
  // without details.
  std::optional<kvz::LiveCleanupFailure> failure;
  try {
    response = co_await transport.send(std::move(request));
  } catch (const kvz::LiveCleanupFailure& error) {
    failure = error;
  } catch (...) {
  }
  if (response) co_return runner.serverAnswered(*response);
  if (failure) co_return runner.serverFailed(*failure);
  co_return runner.serverErred();
}

QCoro::Task<Step> cleanStep(kvz::LiveCleanupRunner& runner, LiveCleanupOnDevice& onDevice,
                            kvz::LiveCleanupRequest work) {
  std::optional<kvz::LiveCleanupResponse> response;
  try {
    response = co_await onDevice.clean(std::move(work.lines), std::move(work.locale), std::move(work.previousSummary));
  } catch (...) {
  }
  co_return response ? runner.onDeviceAnswered(*response) : runner.onDeviceFailed();
}

}  // namespace

QCoro::Task<kvz::LiveCleanupOutcome> runLiveCleanup(std::shared_ptr<kvz::LiveCleanupRunner> runner,
                                                    LiveCleanupCall call,
                                                    std::shared_ptr<LiveCleanupSender> transport,
                                                    std::shared_ptr<LiveCleanupOnDevice> onDevice) {
  Step step = call == LiveCleanupCall::tick ? runner->tick() : runner->flush();
  while (step.kind != Step::Kind::finished) {
    switch (step.kind) {
      case Step::Kind::send:
        // The helper takes references; the shared pointers in this coroutine's frame keep both
        // objects alive while it waits.
        step = co_await sendStep(*runner, *transport, std::move(step.request));
        break;
      case Step::Kind::fallbackOnDevice:
        // A missing cleaner counts as unavailable. The clean step dereferences the pointer
        // unchecked, so the runner may ask for it only after a true answer here.
        step = runner->fallback(onDevice && onDevice->isAvailable());
        break;
      case Step::Kind::cleanOnDevice:
        step = co_await cleanStep(*runner, *onDevice, std::move(step.request));
        break;
      case Step::Kind::finished:
        break;
    }
  }
  co_return step.outcome;
}

}  // namespace welm
