#include "Captions/LiveCleanupRun.h"

#include "KVZCore/Captions/MacLiveCleanupFailure.h"

namespace welm {

namespace {

using Step = kvz::MacLiveCleanupStep;

QCoro::Task<Step> sendStep(kvz::MacLiveCleanupRunner& runner, MacLiveCleanupTransport& transport,
                           kvz::MacLiveCleanupRequest request) {
  // The result is handed over after the try blocks: no await runs inside a handler.
  std::optional<kvz::MacLiveCleanupResponse> response;
  std::optional<kvz::MacLiveCleanupFailure> failure;
  try {
    response = co_await transport.send(std::move(request));
  } catch (const kvz::MacLiveCleanupFailure& error) {
    failure = error;
  } catch (...) {
  }
  if (response) co_return runner.serverAnswered(*response);
  if (failure) co_return runner.serverFailed(*failure);
  co_return runner.serverErred();
}

QCoro::Task<Step> cleanStep(kvz::MacLiveCleanupRunner& runner, MacLiveCleanupOnDevice& onDevice,
                            kvz::MacLiveCleanupRequest work) {
  std::optional<kvz::MacLiveCleanupResponse> response;
  try {
    response = co_await onDevice.clean(std::move(work.lines), std::move(work.locale), std::move(work.previousSummary));
  } catch (...) {
  }
  co_return response ? runner.onDeviceAnswered(*response) : runner.onDeviceFailed();
}

}  // namespace

QCoro::Task<kvz::MacLiveCleanupOutcome> runLiveCleanup(std::shared_ptr<kvz::MacLiveCleanupRunner> runner,
                                                       LiveCleanupCall call,
                                                       std::shared_ptr<MacLiveCleanupTransport> transport,
                                                       std::shared_ptr<MacLiveCleanupOnDevice> onDevice) {
  Step step = call == LiveCleanupCall::tick ? runner->tick() : runner->flush();
  while (step.kind != Step::Kind::finished) {
    switch (step.kind) {
      case Step::Kind::send:
        step = co_await sendStep(*runner, *transport, std::move(step.request));
        break;
      case Step::Kind::fallbackOnDevice:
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
