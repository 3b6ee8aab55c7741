#include "Captions/CaptionSpeechEngine.h"

#include <array>

#include <QCoreApplication>
#include <QPromise>
#include <QCoroFuture>

#include "Captions/CaptionError.h"
#include "Platform/WorkerRun.h"

namespace welm {

namespace {

constexpr std::array kSpeakers{kvz::CaptionSpeaker::me, kvz::CaptionSpeaker::farSide};

// Runs `work` on the main thread unless `alive` has gone.
void post(const std::weak_ptr<int>& alive, Courier& courier, std::function<void()> work) {
  // A recognizer that ends with its engine (or after the application) has nobody to tell.
  if (alive.expired()) return;
  if (QCoreApplication::instance() == nullptr) return;
  courier.post([alive, work = std::move(work)] {
    if (alive.lock()) work();
  });
}

SpeechRecognizer::Handlers postingHandlers(const std::weak_ptr<int>& alive, const std::shared_ptr<Courier>& courier,
                                           kvz::CaptionSpeaker speaker,
                                           const CaptionSpeechEngine::Handlers& handlers) {
  return {
      [alive, courier, speaker, f = handlers.onVolatile](std::string text) {
        post(alive, *courier, [f, speaker, text = std::move(text)] { if (f) f(speaker, text); });
      },
      [alive, courier, speaker, f = handlers.onFinal](std::string text) {
        post(alive, *courier, [f, speaker, text = std::move(text)] { if (f) f(speaker, text); });
      },
      [alive, courier, f = handlers.onError](std::string message) {
        post(alive, *courier, [f, message = std::move(message)] { if (f) f(message); });
      },
  };
}

// The worker-thread calls live in plain functions: lambdas built inside a co_await expression
// are miscompiled by GCC 12.
QFuture<std::optional<std::string>> equivalentOnWorker(std::shared_ptr<SpeechBackend> backend, std::string id) {
  return runOnWorker([backend, id] { return backend->supportedEquivalent(id); });
}

using Made = std::pair<std::shared_ptr<SpeechRecognizer>, std::exception_ptr>;

// A failure is carried as a value: the start path rethrows it after its co_await.
QFuture<Made> makeOnWorker(std::shared_ptr<SpeechBackend> backend, std::string id,
                           SpeechRecognizer::Handlers handlers) {
  return runOnWorker([backend, id, handlers] {
    Made result;
    try {
      result.first = backend->makeRecognizer(id, handlers);
    } catch (...) {
      result.second = std::current_exception();
    }
    return result;
  });
}

QFuture<void> finishOnWorker(std::vector<std::shared_ptr<SpeechRecognizer>> recognizers) {
  return runOnWorker([recognizers]() mutable {
    // Every input closes before any thread is joined: no speaker decodes on while another ends.
    for (const auto& recognizer : recognizers) recognizer->closeInput();
    for (const auto& recognizer : recognizers) recognizer->finish();
    // Gone before the future settles: their models are back in the backend by then.
    recognizers.clear();
  });
}

// Settles once everything posted through `courier` before it has run. The posted call owns the
// promise: one dropped unrun when the application ends leaks it instead of cancelling it, since a
// cancelled future notifies its watcher by posting an event while Qt tears the event queue down
// under its lock (a hang at exit).
QFuture<void> afterPostedResults(Courier& courier) {
  auto* promise = new QPromise<void>();
  promise->start();
  auto future = promise->future();
  courier.post([promise] {
    promise->finish();
    delete promise;
  });
  return future;
}

QFuture<std::vector<std::string>> localesOnWorker(std::shared_ptr<SpeechBackend> backend, bool installed) {
  return runOnWorker(
      [backend, installed] { return installed ? backend->installedLocaleIDs() : backend->supportedLocaleIDs(); });
}

QFuture<std::exception_ptr> installOnWorker(std::shared_ptr<SpeechBackend> backend, std::string id,
                                            std::function<void(double)> progress) {
  return runOnWorker([backend, id, progress] {
    std::exception_ptr error;
    try {
      backend->installAssets(id, progress);
    } catch (...) {
      error = std::current_exception();
    }
    return error;
  });
}

}  // namespace

CaptionSpeechEngine::CaptionSpeechEngine(std::shared_ptr<SpeechBackend> backend)
    : backend_(std::move(backend)), courier_(sharedCourier()) {}

CaptionSpeechEngine::~CaptionSpeechEngine() {
  alive_.reset();
  for (auto& recognizer : recognizers_) recognizer->closeInput();
  for (auto& recognizer : recognizers_) recognizer->finish();
}

std::int64_t CaptionSpeechEngine::dropped() const {
  std::int64_t total = 0;
  for (const auto& recognizer : recognizers_) total += recognizer->dropped();
  return total;
}

QCoro::Task<CaptionSpeechEngine::Started> CaptionSpeechEngine::start(std::shared_ptr<CaptionSpeechEngine> engine,
                                                                     std::string localeIdentifier,
                                                                     Handlers handlers) {
  auto backend = engine->backend_;
  const auto equivalent = co_await equivalentOnWorker(backend, localeIdentifier);
  if (!equivalent) throw CaptionError::localeUnsupported(localeIdentifier);
  Started started;
  const std::string identifier = *equivalent;
  for (const auto speaker : kSpeakers) {
    // Named, not temporaries in the co_await expression (GCC 12 mishandles those).
    auto recognizerHandlers = postingHandlers(engine->alive_, engine->courier_, speaker, handlers);
    auto making = makeOnWorker(backend, identifier, std::move(recognizerHandlers));
    auto made = co_await making;
    if (made.second) std::rethrow_exception(made.second);
    if (!made.first) throw CaptionError::noFormat();
    engine->recognizers_.push_back(made.first);
    started.format = made.first->format();
    std::weak_ptr<SpeechRecognizer> weak = made.first;
    started.sinks[speaker] = [weak](CaptionAudioBuffer buffer) {
      if (auto recognizer = weak.lock()) recognizer->push(std::move(buffer));
    };
  }
  co_return started;
}

QCoro::Task<> CaptionSpeechEngine::shutdown(std::shared_ptr<CaptionSpeechEngine> engine) {
  auto recognizers = std::move(engine->recognizers_);
  engine->recognizers_.clear();
  auto finishing = finishOnWorker(std::move(recognizers));
  co_await finishing;
  // The finals the joined threads posted are delivered before shutdown returns: the caller may
  // release the engine next, and a released engine delivers nothing.
  auto delivered = afterPostedResults(*engine->courier_);
  co_await delivered;
}

QCoro::Task<std::vector<std::string>> CaptionSpeechEngine::supportedLocaleIDs(std::shared_ptr<SpeechBackend> backend) {
  co_return co_await localesOnWorker(std::move(backend), false);
}

QCoro::Task<std::vector<std::string>> CaptionSpeechEngine::installedLocaleIDs(std::shared_ptr<SpeechBackend> backend) {
  co_return co_await localesOnWorker(std::move(backend), true);
}

QCoro::Task<> CaptionSpeechEngine::installAssets(std::shared_ptr<SpeechBackend> backend, std::string localeIdentifier,
                                                 std::function<void(double)> progress) {
  auto failure = co_await installOnWorker(std::move(backend), std::move(localeIdentifier), std::move(progress));
  if (failure) std::rethrow_exception(failure);
}

}  // namespace welm
