/*
 * Runs user and automatic update checks as coroutines that both report through publish, and
 * carries an accepted update from download to the request to quit. Only a user check can lead to
 * runInstall, which moves stage_ forward; stage_ in turn decides the progress text, the polling
 * timer and whether another install may begin. The controller may be destroyed or cancelled during
 * a wait, so a coroutine that needs members afterwards tests its QPointer first. Changes to the
 * visible state are announced through changed.
 */
#include "Menu/UpdateController.h"

#include <algorithm>

#include <QLoggingCategory>
#include <QPointer>

#include "Menu/AppVersionString.h"
#include "Platform/DetachedTask.h"

namespace welm {

namespace {
Q_LOGGING_CATEGORY(lcUpdate, "co.quorvanelab.kvz.Update")
}  // namespace

UpdateController::UpdateController(std::shared_ptr<UpdateService> service, std::shared_ptr<UpdatePresenter> presenter,
                                   std::shared_ptr<Sleeper> sleeper, std::function<bool()> isRecording,
                                   QObject* parent)
    : QObject(parent),
      service_(std::move(service)),
      presenter_(std::move(presenter)),
      sleeper_(std::move(sleeper)),
      isRecording_(std::move(isRecording)) {
  progressTimer_.setInterval(kProgressInterval);
  connect(&progressTimer_, &QTimer::timeout, this, &UpdateController::readProgress);
}

UpdateController::~UpdateController() { cancel(); }

// The flag is set before the token and the service are cancelled, so a coroutine resumed by either
// already finds it. stage_ is left as it is and changed is not emitted. A second call, such as the
// destructor's after a quit, does nothing.
void UpdateController::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  progressTimer_.stop();
  lifetime_.cancel();
  if (stage_ != Stage::none) qCInfo(lcUpdate, "update cancelled");
  service_->cancel();
}

std::optional<QString> UpdateController::progressText() const {
  switch (stage_) {
    case Stage::none:
      return std::nullopt;
    case Stage::downloading:
      // An expected size of 0 means no percentage can be formed, and it would be a division by
      // zero below.
      if (progress_.expected == 0) return QStringLiteral("업데이트를 받는 중이에요");
      // Whole-number percent, capped at 100: 50 of 200 shows 25, and 210 of 200 shows 100 instead
      // of 105.
      return QStringLiteral("업데이트를 받는 중이에요 (%1%)")
          .arg(std::min<std::uint64_t>(100, progress_.received * 100 / progress_.expected));
    case Stage::unpacking:
      return QStringLiteral("업데이트를 준비하는 중이에요");
    case Stage::waitingForRecording:
      return QStringLiteral("녹음이 끝나면 업데이트를 설치해요");
    case Stage::installing:
      return QStringLiteral("업데이트를 설치하는 중이에요");
  }
  return std::nullopt;
}

void UpdateController::checkForUpdates() {
  if (!canCheck_ || cancelled_) return;
  // The pause counts from the click, not from the end of the check. A check slower than
  // kCheckPause can therefore overlap with the next one, which is why userCheck looks at the stage
  // again after its waits.
  setCanCheck(false);
  startDetached(reenableAfterPause(), "update check pause");
  startDetached(userCheck(), "user update check");
}

void UpdateController::startAutomaticChecks() {
  // The flag is never reset, so a controller has at most one automatic loop.
  if (automaticStarted_ || cancelled_) return;
  automaticStarted_ = true;
  startDetached(automaticChecks(), "automatic update checks");
}

QCoro::Task<void> UpdateController::reenableAfterPause() {
  QPointer<UpdateController> self(this);
  std::shared_ptr<Sleeper> sleeper = sleeper_;
  co_await sleeper->sleep(kCheckPause, lifetime_);
  // Also when the sleep ended early; nothing is left to enable once we are gone.
  if (self) self->setCanCheck(true);
}

QCoro::Task<void> UpdateController::automaticChecks() {
  QPointer<UpdateController> self(this);
  std::shared_ptr<Sleeper> sleeper = sleeper_;
  const CancelToken lifetime = lifetime_;
  for (;;) {
    const UpdateCheck check = co_await service_->check();
    if (!self || self->cancelled_) co_return;
    publish(check);
    // A failed check is not retried sooner; the loop sleeps the full interval either way. The
    // sleep's false result ends the loop.
    if (!co_await sleeper->sleep(kAutomaticInterval, lifetime) || !self) co_return;
  }
}

QCoro::Task<void> UpdateController::userCheck() {
  QPointer<UpdateController> self(this);
  std::shared_ptr<UpdateService> service = service_;
  std::shared_ptr<UpdatePresenter> presenter = presenter_;
  using Dialog = UpdatePresenter::Dialog;
  // While an accepted update runs, the click is answered here and the service is not asked again.
  if (co_await showUnderWay(presenter)) co_return;
  const UpdateCheck check = co_await service->check();
  if (!self || self->cancelled_) co_return;
  publish(check);
  const QString version = check.item ? QString::fromStdString(check.item->displayVersion) : QString();
  switch (check.outcome) {
    case UpdateCheck::Outcome::upToDate:
      co_await presenter->show(Dialog::upToDate, appVersionString());
      co_return;
    case UpdateCheck::Outcome::failed:
      co_await presenter->show(Dialog::failed, {});
      co_return;
    case UpdateCheck::Outcome::foundSystemManaged:
      co_await presenter->show(Dialog::systemManaged, version);
      co_return;
    case UpdateCheck::Outcome::found:
      break;
  }
  // Accepted from another dialog while this check ran.
  if (co_await showUnderWay(presenter)) co_return;
  // During a recording the find is only reported, and installing takes a new check later.
  if (isRecording_()) {
    co_await presenter->show(Dialog::foundWhileRecording, version);
    co_return;
  }
  const bool accepted = co_await presenter->show(Dialog::found, version);
  // Another user check may have been accepted while this dialog was open. Without the stage test,
  // two installs would run side by side.
  if (!self || !accepted || self->cancelled_ || self->stage_ != Stage::none) co_return;
  // A recording begun while the dialog stayed open only defers the swap.
  co_await self->runInstall(*check.item);
}

QCoro::Task<bool> UpdateController::showUnderWay(std::shared_ptr<UpdatePresenter> presenter) {
  // Read before the dialog: the controller may be gone once it closes.
  const std::optional<QString> doing = progressText();
  // The text is empty exactly when the stage is none, so it doubles as the test for a running
  // update.
  if (!doing) co_return false;
  co_await presenter->show(UpdatePresenter::Dialog::underWay, *doing);
  co_return true;
}

// The item is taken by value, so it lives in the coroutine's own frame across the waits.
QCoro::Task<void> UpdateController::runInstall(kvz::UpdateItem item) {
  QPointer<UpdateController> self(this);
  std::shared_ptr<UpdateService> service = service_;
  std::shared_ptr<UpdatePresenter> presenter = presenter_;
  std::shared_ptr<Sleeper> sleeper = sleeper_;
  const CancelToken lifetime = lifetime_;
  using Dialog = UpdatePresenter::Dialog;
  // Set before the first wait, so that a check finishing meanwhile already sees an update under
  // way.
  setStage(Stage::downloading);
  // An empty error means success, here and for finish().
  std::optional<std::string> error = co_await service->prepare(item);
  if (!self || self->cancelled_) co_return;
  if (!error) {
    // The swap and the restart would cut a recording: they wait until none is starting, running or
    // stopping, so that its file is joined and handed on first.
    if (isRecording_()) {
      qCInfo(lcUpdate, "update staged; installing once the recording has ended");
      setStage(Stage::waitingForRecording);
    }
    while (isRecording_()) {
      if (!co_await sleeper->sleep(kRecordingCheck, lifetime) || !self || self->cancelled_) co_return;
    }
    // No wait lies between the last isRecording_() and this line, so on the main thread no
    // recording can slip in between. From here refusesRecording() is true.
    setStage(Stage::installing);
    error = co_await service->finish();
    if (!self || self->cancelled_) co_return;
  }
  if (error) {
    // Reset before the dialog rather than after it, so recordings are accepted again and a new
    // check can run while the message is still open.
    setStage(Stage::none);
    qCInfo(lcUpdate).noquote() << QStringLiteral("update session ended: %1").arg(QString::fromStdString(*error));
    co_await presenter->show(Dialog::failed, {});
    co_return;
  }
  // The stage stays at installing: no recording starts before this copy is gone.
  emit quitRequested();
}

// Both found outcomes rely on check.item being set. upToDate clears an earlier version, whereas
// failed returns before the signal and leaves that version published.
void UpdateController::publish(const UpdateCheck& check) {
  switch (check.outcome) {
    case UpdateCheck::Outcome::found:
    case UpdateCheck::Outcome::foundSystemManaged:
      availableVersion_ = QString::fromStdString(check.item->displayVersion);
      qCInfo(lcUpdate).noquote() << QStringLiteral("update available: %1 (%2)")
                                        .arg(*availableVersion_, QString::fromStdString(check.item->version));
      break;
    case UpdateCheck::Outcome::upToDate:
      availableVersion_.reset();
      qCInfo(lcUpdate) << "no update available";
      break;
    case UpdateCheck::Outcome::failed:
      qCInfo(lcUpdate).noquote() << QStringLiteral("update session ended: %1").arg(QString::fromStdString(check.error));
      return;
  }
  emit changed();
}

void UpdateController::setStage(Stage stage) {
  if (stage_ == stage) return;
  stage_ = stage;
  if (stage == Stage::downloading) {
    // Replaces numbers left from an earlier attempt before the first progress text is built. The
    // timer runs in this stage only; every other stage stops it.
    progress_ = service_->progress();
    progressTimer_.start();
  } else {
    progressTimer_.stop();
  }
  emit changed();
}

void UpdateController::readProgress() {
  const UpdateProgress now = service_->progress();
  // prepare() covers download and unpacking in a single wait, so the change between them is
  // noticed only by polling. If prepare() ends before the next tick, the unpacking stage is
  // skipped.
  if (now.downloaded && stage_ == Stage::downloading) {
    progress_ = now;
    setStage(Stage::unpacking);
    return;
  }
  // Comparing the texts limits the signal to visible changes: going from 1000 to 1001 of 100000
  // bytes stays at 1% and emits nothing.
  const auto before = progressText();
  progress_ = now;
  if (progressText() != before) emit changed();
}

void UpdateController::setCanCheck(bool value) {
  if (canCheck_ == value) return;
  canCheck_ = value;
  emit changed();
}

}  // namespace welm
