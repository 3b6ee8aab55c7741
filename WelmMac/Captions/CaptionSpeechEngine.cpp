/*
 * Runs one speech recognizer per caption speaker on top of a SpeechBackend. Backend calls go to
 * the thread pool through QtConcurrent, so the awaiting thread stays free while a model loads or a
 * recognizer finishes. Audio enters through the sinks that start() returns; recognized text and
 * errors come back as jobs queued to the main thread. The static coroutines that work on an engine
 * take it as a shared_ptr, which keeps it alive while they are suspended.
 */
#include "Captions/CaptionSpeechEngine.h"

#include <array>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "Captions/CaptionError.h"

namespace welm {

namespace {

constexpr std::array kSpeakers{kvz::MacCaptionSpeaker::me, kvz::MacCaptionSpeaker::farSide};

// Runs `work` on the main thread unless `alive` has gone.
void post(const std::weak_ptr<int>& alive, std::function<void()> work) {
  // The check runs on the main thread, when the job is taken from the queue and not when it is
  // posted, so text already queued when the engine goes is dropped.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [alive, work = std::move(work)] {
        if (alive.lock()) work();
      },
      Qt::QueuedConnection);
}

// Handlers are copied into the callbacks, so these need no pointer back to the engine; an empty
// handler is skipped.
SpeechRecognizer::Handlers postingHandlers(const std::weak_ptr<int>& alive, kvz::MacCaptionSpeaker speaker,
                                           const CaptionSpeechEngine::Handlers& handlers) {
  return {
      [alive, speaker, f = handlers.onVolatile](std::string text) {
        post(alive, [f, speaker, text = std::move(text)] { if (f) f(speaker, text); });
      },
      [alive, speaker, f = handlers.onFinal](std::string text) {
        post(alive, [f, speaker, text = std::move(text)] { if (f) f(speaker, text); });
      },
      [alive, f = handlers.onError](std::string message) {
        post(alive, [f, message = std::move(message)] { if (f) f(message); });
      },
  };
}

}  // namespace

CaptionSpeechEngine::CaptionSpeechEngine(std::shared_ptr<SpeechBackend> backend) : backend_(std::move(backend)) {}

CaptionSpeechEngine::~CaptionSpeechEngine() {
  // Dropped first, so whatever the recognizers still report while finishing no longer reaches the
  // handlers.
  alive_.reset();
  for (auto& recognizer : recognizers_) recognizer->finish();
}

// Counts the recognizers held now, so the total returns to 0 after shutdown().
std::int64_t CaptionSpeechEngine::dropped() const {
  std::int64_t total = 0;
  for (const auto& recognizer : recognizers_) total += recognizer->dropped();
  return total;
}

QCoro::Task<CaptionSpeechEngine::Started> CaptionSpeechEngine::start(std::shared_ptr<CaptionSpeechEngine> engine,
                                                                     std::string localeIdentifier,
                                                                     Handlers handlers) {
  auto backend = engine->backend_;
  const auto equivalent =
      co_await QtConcurrent::run([backend, localeIdentifier] { return backend->supportedEquivalent(localeIdentifier); });
  if (!equivalent) throw CaptionError::localeUnsupported(localeIdentifier);
  Started started;
  for (const auto speaker : kSpeakers) {
    auto recognizerHandlers = postingHandlers(engine->alive_, speaker, handlers);
    // Exceptions cross the future as QUnhandledException otherwise; carry them as values.
    auto made = co_await QtConcurrent::run([backend, id = *equivalent, recognizerHandlers] {
      std::pair<std::shared_ptr<SpeechRecognizer>, std::exception_ptr> result;
      try {
        result.first = backend->makeRecognizer(id, recognizerHandlers);
      } catch (...) {
        result.second = std::current_exception();
      }
      return result;
    });
    if (made.second) std::rethrow_exception(made.second);
    if (!made.first) throw CaptionError::noFormat();
    // Stored before the next speaker's turn: if that one fails, start() throws, and this
    // recognizer stays here until shutdown() or the destructor finishes it.
    engine->recognizers_.push_back(made.first);
    started.format = made.first->format();
    std::weak_ptr<SpeechRecognizer> weak = made.first;
    // A sink may outlive the engine's recognizers; holding only a weak pointer, it then ignores
    // the buffer.
    started.sinks[speaker] = [weak](CaptionAudioBuffer buffer) {
      if (auto recognizer = weak.lock()) recognizer->push(std::move(buffer));
    };
  }
  co_return started;
}

QCoro::Task<> CaptionSpeechEngine::shutdown(std::shared_ptr<CaptionSpeechEngine> engine) {
  // Taken out before the first suspension, so a second shutdown() or the destructor finds none to
  // finish again. alive_ stays set, so texts posted during finish() are still delivered.
  auto recognizers = std::move(engine->recognizers_);
  engine->recognizers_.clear();
  co_await QtConcurrent::run([recognizers] {
    for (const auto& recognizer : recognizers) recognizer->finish();
  });
}

QCoro::Task<std::vector<std::string>> CaptionSpeechEngine::supportedLocaleIDs(std::shared_ptr<SpeechBackend> backend) {
  co_return co_await QtConcurrent::run([backend] { return backend->supportedLocaleIDs(); });
}

QCoro::Task<std::vector<std::string>> CaptionSpeechEngine::installedLocaleIDs(std::shared_ptr<SpeechBackend> backend) {
  co_return co_await QtConcurrent::run([backend] { return backend->installedLocaleIDs(); });
}

QCoro::Task<> CaptionSpeechEngine::installAssets(std::shared_ptr<SpeechBackend> backend, std::string localeIdentifier,
                                                 std::function<void(double)> progress) {
  // The error comes back as a value, as in start(), and is rethrown in the caller's coroutine with
  // its own type. Unlike the handlers of start(), progress is passed on without a hop to the main
  // thread.
  auto failure = co_await QtConcurrent::run([backend, localeIdentifier, progress] {
    std::exception_ptr error;
    try {
      backend->installAssets(localeIdentifier, progress);
    } catch (...) {
      error = std::current_exception();
    }
    return error;
  });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace welm
