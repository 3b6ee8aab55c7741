/*
 * Runs the blocking Updater on worker threads and offers it to the main thread as coroutines.
 * check() looks for an update, prepare() stores the staged result in staged_, and finish() moves
 * it out and commits it. Failures come back as values, not exceptions: an outcome from check(), a
 * message from the other two. One stop source serves all three calls, and the shared counters
 * carry the download's progress across threads.
 */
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

// Counts the download for progress(); on the worker.
class CountingEvents final : public UpdateEvents {
 public:
  explicit CountingEvents(std::shared_ptr<UpdaterService::Counters> counters) : counters_(std::move(counters)) {}
  // A length of 0 is ignored, so the length from the feed, set in prepare(), stays as the
  // estimate.
  void expectedLength(std::uint64_t length) override {
    if (length > 0) counters_->expected = length;
  }
  void received(std::uint64_t bytes) override { counters_->received += bytes; }
  void downloaded(std::uint64_t, std::uint64_t) override { counters_->downloaded = true; }

 private:
  std::shared_ptr<UpdaterService::Counters> counters_;
};

// What a prepare hands back to the main thread.
struct Prepared {
  // Shared, not unique, so that Prepared can be copied; the unique_ptr from Updater::prepare
  // converts to it.
  std::shared_ptr<StagedUpdate> staged;
  std::optional<std::string> error;
};

constexpr const char* kCancelled = "the update was cancelled";

// Fields not set here keep the defaults from Updater::Options, such as the dpkg folder and the
// atomic swap.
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
  // The failure is kept instead of thrown, so the service can still be constructed; check() and
  // prepare() answer with this text.
  try {
    updater_->start();
  } catch (const UpdateError& error) {
    startError_ = error.what();
    qCCritical(lcUpdate).noquote() << Updater::kName << "failed to start:" << error.what();
  }
}

UpdaterService::~UpdaterService() { cancel(); }

QCoro::Task<UpdateCheck> UpdaterService::check() {
  if (startError_) co_return UpdateCheck{UpdateCheck::Outcome::failed, std::nullopt, *startError_};
  if (stop_.stop_requested()) co_return UpdateCheck{UpdateCheck::Outcome::failed, std::nullopt, kCancelled};
  // The job holds its own reference to the updater, so it does not depend on this object while it
  // runs.
  std::shared_ptr<Updater> updater = updater_;
  const std::stop_token stop = stop_.get_token();
  // Built outside the co_await: GCC 12 destroys a capturing temporary inside one twice.
  QFuture<UpdateCheck> checked = runOnWorker([updater, stop]() -> UpdateCheck {
    try {
      auto item = updater->check(stop);
      if (!item) return UpdateCheck{};
      try {
        updater->requireUpdatable();
      } catch (const UpdateError& error) {
        // Only a system-managed copy changes the outcome. Any other refusal still reports the
        // update as found and comes up again in prepare(), which repeats the same test.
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

// Empty means the update is staged; otherwise the text says why not.
QCoro::Task<std::optional<std::string>> UpdaterService::prepare(kvz::UpdateItem item) {
  if (startError_) co_return *startError_;
  if (stop_.stop_requested()) co_return kCancelled;
  if (staged_) co_return "an update is already waiting to be installed";
  std::shared_ptr<Updater> updater = updater_;
  std::shared_ptr<Counters> counters = counters_;
  // Reset before the worker starts, so progress() shows nothing of an earlier download. The feed's
  // length serves as the total until the server reports one.
  counters->received = 0;
  counters->expected = item.length;
  counters->downloaded = false;
  const std::stop_token stop = stop_.get_token();
  QFuture<Prepared> preparing = runOnWorker([updater, counters, item, stop]() -> Prepared {
    try {
      CountingEvents events(counters);
      return Prepared{updater->prepare(item, events, stop), std::nullopt};
    } catch (const std::exception& error) {
      return Prepared{nullptr, std::string(error.what())};
    }
  });
  Prepared prepared = co_await preparing;
  if (prepared.error) co_return prepared.error;
  staged_ = std::move(prepared.staged);
  // Cancelled while the result was on its way: what was staged goes.
  if (stop_.stop_requested()) {
    // cancel() found staged_ still empty if it ran during the wait, so the staged tree has to be
    // dropped here.
    dropStaged();
    co_return kCancelled;
  }
  qCInfo(lcUpdate).noquote() << "update" << QString::fromStdString(staged_->version()) << "staged";
  co_return std::nullopt;
}

// Takes the staged update out of staged_, so it can be tried once: after a failure, a new
// prepare() is needed.
QCoro::Task<std::optional<std::string>> UpdaterService::finish() {
  if (stop_.stop_requested()) co_return kCancelled;
  if (!staged_) co_return "no update is waiting to be installed";
  std::shared_ptr<Updater> updater = updater_;
  const std::stop_token stop = stop_.get_token();
  QFuture<std::optional<std::string>> finished =
      runOnWorker([updater, staged = std::move(staged_), stop]() mutable -> std::optional<std::string> {
        std::optional<std::string> error;
        try {
          // The base class ignores all events; progress() covers the download alone.
          UpdateEvents events;
          updater->commit(*staged, events, stop);
        } catch (const std::exception& caught) {
          // Kept rather than returned at once, so that the reset below runs on this path too.
          error = caught.what();
        }
        // What is left beside the prefix goes here, before the answer, and the lock with it.
        staged.reset();
        return error;
      });
  co_return co_await finished;
}

UpdateProgress UpdaterService::progress() const {
  return UpdateProgress{counters_->received, counters_->expected, counters_->downloaded};
}

// The stop source is never renewed, so a cancel is final: later calls to check(), prepare() and
// finish() answer that the update was cancelled.
void UpdaterService::cancel() {
  stop_.request_stop();
  dropStaged();
}

void UpdaterService::dropStaged() {
  if (!staged_) return;
  // The move leaves staged_ empty, so a second call does nothing.
  runOnWorker([staged = std::move(staged_)]() mutable { staged.reset(); });
}

}  // namespace welm
