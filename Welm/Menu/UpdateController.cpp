#include "Menu/UpdateController.h"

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
      isRecording_(std::move(isRecording)) {}

UpdateController::~UpdateController() { lifetime_.cancel(); }

void UpdateController::checkForUpdates() {
  if (!canCheck_) return;
  setCanCheck(false);
  startDetached(reenableAfterPause(), "update check pause");
  startDetached(userCheck(), "user update check");
}

void UpdateController::startAutomaticChecks() {
  if (automaticStarted_) return;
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
    if (!self) co_return;
    publish(check);
    if (!co_await sleeper->sleep(kAutomaticInterval, lifetime) || !self) co_return;
  }
}

QCoro::Task<void> UpdateController::userCheck() {
  QPointer<UpdateController> self(this);
  std::shared_ptr<UpdateService> service = service_;
  std::shared_ptr<UpdatePresenter> presenter = presenter_;
  const UpdateCheck check = co_await service->check();
  if (!self) co_return;
  publish(check);
  using Dialog = UpdatePresenter::Dialog;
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
  if (isRecording_()) {
    co_await presenter->show(Dialog::foundWhileRecording, version);
    co_return;
  }
  const bool accepted = co_await presenter->show(Dialog::found, version);
  if (!self || !accepted || installing_) co_return;
  // The dialog may have stayed open while a recording began; the relaunch would cut it.
  if (isRecording_()) {
    co_await presenter->show(Dialog::foundWhileRecording, version);
    co_return;
  }
  installing_ = true;
  const std::optional<std::string> error = co_await service->install(*check.item);
  if (!self) co_return;
  installing_ = false;
  if (error) {
    qCInfo(lcUpdate).noquote() << QStringLiteral("update session ended: %1").arg(QString::fromStdString(*error));
    co_await presenter->show(Dialog::failed, {});
    co_return;
  }
  emit quitRequested();
}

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

void UpdateController::setCanCheck(bool value) {
  if (canCheck_ == value) return;
  canCheck_ = value;
  emit changed();
}

}  // namespace welm
