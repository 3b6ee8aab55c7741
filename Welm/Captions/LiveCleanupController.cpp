/*
 * Runs the cleanup of caption lines for one session at a time. Lines go into the session's runner;
 * a timer check or a direct call starts a coroutine that carries the runner through a send or the
 * final flush, and apply() takes the result back, copies the session's counters and publishes the
 * new view. The members for sending, pending lines, server calls and the stop flag let the check
 * decide without starting a runner call. A session must be started before lines or sends have any
 * effect, and reset() must come before the next one can start.
 */
#include "Captions/LiveCleanupController.h"

#include <limits>

#include <QLoggingCategory>
#include <QUuid>

#include "Captions/FoundationModelsCleaner.h"
#include "Captions/LiveCleanupRun.h"
#include "Captions/LiveCleanupTransport.h"
#include "Captions/UnavailableLanguageModel.h"
#include "KVZCore/Captions/LiveCleanupPolicy.h"
#include "Platform/DetachedTask.h"
#include "Platform/SecureRandom.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcCleanup, "co.quorvanelab.kvz.LiveCleanup")

// A random (version 4) UUID in upper case.
std::string newSessionId() {
  QByteArray bytes = SecureRandom::bytes(16);
  // Keeps the low four bits and sets the high four to 4, the version: 0xAB becomes 0x4B.
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  // Keeps the low six bits and sets the top two to binary 10, the RFC 4122 variant: 0xFF becomes
  // 0xBF.
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
  return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces).toUpper().toStdString();
}

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

LiveCleanupController::LiveCleanupController(APIClient* api, QObject* parent)
    : LiveCleanupController(api, Options{}, parent) {}

LiveCleanupController::LiveCleanupController(APIClient* api, Options options, QObject* parent)
    : QObject(parent), api_(api), options_(std::move(options)), transport_(std::make_shared<LiveCleanupTransport>(api)) {
  // now() calls this without a check, and calling an empty std::function throws.
  if (!options_.now) options_.now = steadySeconds;
  if (!options_.onDevice) {
    options_.onDevice = std::make_shared<FoundationModelsCleaner>(std::make_shared<UnavailableLanguageModel>());
  }
  timer_.setInterval(options_.checkInterval);
  // A QTimer fires from nested event loops too, so the check runs while a menu is open.
  connect(&timer_, &QTimer::timeout, this, &LiveCleanupController::tick);
}

LiveCleanupController::~LiveCleanupController() = default;

double LiveCleanupController::now() const { return options_.now(); }

// Stores the view before the signal, so a slot that reads view() gets the new one. Callers change
// isActive_ first, so one signal covers both.
void LiveCleanupController::publish(kvz::CleanedPanelView view) {
  view_ = std::move(view);
  emit changed();
}

void LiveCleanupController::startSession(const std::string& locale) {
  // A session finished by its flush still counts here, because only reset() clears the runner.
  if (runner_) return;
  const std::string sessionId = newSessionId();
  runner_ = std::make_shared<kvz::LiveCleanupRunner>(sessionId, locale);
  serverCalls_ = 0;
  stopped_ = false;
  pendingLines_ = false;
  lastSendAt_ = now();
  isActive_ = true;
  qCInfo(lcCleanup, "live cleanup session %s in %s", sessionId.substr(0, 8).c_str(), locale.c_str());
  timer_.start();
  publish({});
}

void LiveCleanupController::add(kvz::CaptionSpeaker speaker, const std::string& text,
                                std::optional<double> startSec) {
  if (!runner_ || !isActive_) return;
  pendingLines_ = true;
  runner_->append(speaker, text, startSec);
}

void LiveCleanupController::resume(const std::string& locale) {
  if (!(isRecording_ && captionsEnabled_ && panelOpen_)) return;
  if (!runner_) {
    startSession(locale);
    return;
  }
  // Starting a running QTimer again restarts its interval, which would push the next check back.
  if (timer_.isActive()) return;
  timer_.start();
}

void LiveCleanupController::stopTimer() { timer_.stop(); }

void LiveCleanupController::tick() {
  if (!runner_) return;
  const double elapsed = lastSendAt_ ? now() - *lastSendAt_ : std::numeric_limits<double>::infinity();
  if (!kvz::LiveCleanupPolicy::shouldSend(isRecording_, captionsEnabled_, panelOpen_, pendingLines_, stopped_,
                                          sending_, elapsed, serverCalls_)) {
    return;
  }
  // Set before the task starts, so a later check sees the send in progress.
  markSending();
  kvz::CleanedPanelView working = runner_->panelView();
  working.working = true;
  publish(std::move(working));
  startDetached(runScheduled(runner_, false), "live cleanup chunk");
}

// Clears the pending flag at the start of a send, not at its end: a line added while the call is
// awaited sets it again and stays due for the next chunk.
void LiveCleanupController::markSending() {
  sending_ = true;
  pendingLines_ = false;
  lastSendAt_ = now();
}

QCoro::Task<kvz::LiveCleanupOutcome> LiveCleanupController::sendNow() {
  if (!runner_) co_return kvz::LiveCleanupOutcome::skipped;
  markSending();
  co_return co_await run(runner_, false);
}

QCoro::Task<kvz::LiveCleanupOutcome> LiveCleanupController::finalFlush() {
  if (!runner_) co_return kvz::LiveCleanupOutcome::skipped;
  co_return co_await run(runner_, true);
}

void LiveCleanupController::recordingStopped() {
  timer_.stop();
  // Cleared so that a later resume() does not restart the timer for an ended recording.
  isRecording_ = false;
  if (!runner_ || !isActive_) return;
  startDetached(runScheduled(runner_, true), "live cleanup flush");
}

void LiveCleanupController::reset() {
  timer_.stop();
  runner_.reset();
  isActive_ = false;
  // Must be cleared here: apply() returns early for the old runner's result, so the flag would
  // otherwise stay set into the next session.
  sending_ = false;
  serverCalls_ = 0;
  stopped_ = false;
  pendingLines_ = false;
  publish({});
}

QCoro::Task<void> LiveCleanupController::runScheduled(std::shared_ptr<kvz::LiveCleanupRunner> runner,
                                                      bool final) {
  co_await run(std::move(runner), final);
}

QCoro::Task<kvz::LiveCleanupOutcome> LiveCleanupController::run(std::shared_ptr<kvz::LiveCleanupRunner> runner,
                                                                bool final) {
  // The transport and the cleaner are shared so they outlive this controller while a call runs.
  QPointer<LiveCleanupController> self(this);
  // The runner is copied, not moved, because it is needed after the await; this coroutine's own
  // reference keeps it valid even if reset() drops the member meanwhile.
  const kvz::LiveCleanupOutcome outcome =
      co_await runLiveCleanup(runner, final ? LiveCleanupCall::flush : LiveCleanupCall::tick, transport_,
                              options_.onDevice);
  if (self) self->apply(outcome, *runner, final);
  co_return outcome;
}

void LiveCleanupController::apply(kvz::LiveCleanupOutcome outcome, const kvz::LiveCleanupRunner& runner,
                                  bool final) {
  // A result of a session that reset() already replaced must not touch the new one.
  if (runner_.get() != &runner) return;
  const kvz::LiveCleanupSession& session = runner.session();
  sending_ = false;
  serverCalls_ = session.serverCalls;
  stopped_ = session.stopped;
  // Combined with the current flag rather than overwritten, so lines marked during the await are
  // not forgotten.
  pendingLines_ = pendingLines_ || session.hasPendingLines();
  const long seq = static_cast<long>(session.seq - 1);
  switch (outcome) {
    case kvz::LiveCleanupOutcome::server:
      qCInfo(lcCleanup, "live cleanup seq %ld cleaned by the server", seq);
      break;
    case kvz::LiveCleanupOutcome::onDevice:
      qCInfo(lcCleanup, "live cleanup seq %ld cleaned on this computer", seq);
      break;
    case kvz::LiveCleanupOutcome::rawOnly: {
      const auto& failure = runner.lastFailure();
      const long status = failure && failure->httpStatus ? *failure->httpStatus : -1;
      qCInfo(lcCleanup, "live cleanup seq %ld kept raw (status %ld)", seq, status);
      break;
    }
    case kvz::LiveCleanupOutcome::skipped:
      break;
  }
  // Applies to a skipped flush too, so the session ends and add() drops later lines.
  if (final) isActive_ = false;
  publish(runner.panelView());
}

}  // namespace welm
