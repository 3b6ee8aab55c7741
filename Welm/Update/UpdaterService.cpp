#include "Update/UpdaterService.h"

#include <QLoggingCategory>
#include <QCoroFuture>

#include "Platform/WorkerRun.h"
#include "Update/InstallPrefix.h"
#include "Update/UpdateError.h"
#include "Update/UpdateSource.h"

namespace welm {

namespace {

Q_LOGGING_CATEGORY(lcUpdate, "co.quorvanelab.kvz.Update")

Updater::Options applicationOptions() {
  Updater::Options options;
  options.feedUrl = update_source::applicationFeedURL().toString(QUrl::FullyEncoded).toStdString();
  options.publicKey = update_source::builtInPublicKey().toStdString();
  options.currentVersion = update_source::currentVersion();
  options.prefix = install_prefix::current();
  return options;
}

}  // namespace

UpdaterService::UpdaterService() : UpdaterService(applicationOptions()) {}

UpdaterService::UpdaterService(Updater::Options options)
    : updater_(std::make_shared<Updater>(std::move(options))) {
  try {
    updater_->start();
  } catch (const UpdateError& error) {
    startError_ = error.what();
    qCCritical(lcUpdate).noquote() << Updater::kName << "failed to start:" << error.what();
  }
}

QCoro::Task<UpdateCheck> UpdaterService::check() {
  if (startError_) co_return UpdateCheck{UpdateCheck::Outcome::failed, std::nullopt, *startError_};
  std::shared_ptr<Updater> updater = updater_;
  // Built outside the co_await: GCC 12 destroys a capturing temporary inside one twice.
  QFuture<UpdateCheck> checked = runOnWorker([updater]() -> UpdateCheck {
    try {
      auto item = updater->check();
      if (!item) return UpdateCheck{};
      try {
        updater->requireUpdatable();
      } catch (const UpdateError& error) {
        if (error.kind() == UpdateError::Kind::systemManaged) {
          return UpdateCheck{UpdateCheck::Outcome::foundSystemManaged, std::move(item), error.what()};
        }
      }
      return UpdateCheck{UpdateCheck::Outcome::found, std::move(item), {}};
    } catch (const std::exception& error) {
      return UpdateCheck{UpdateCheck::Outcome::failed, std::nullopt, error.what()};
    }
  });
  co_return co_await checked;
}

QCoro::Task<std::optional<std::string>> UpdaterService::install(kvz::UpdateItem item) {
  if (startError_) co_return *startError_;
  std::shared_ptr<Updater> updater = updater_;
  QFuture<std::optional<std::string>> installed = runOnWorker([updater, item]() -> std::optional<std::string> {
    try {
      UpdateEvents events;
      updater->install(item, events);
      return std::nullopt;
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  });
  co_return co_await installed;
}

}  // namespace welm
