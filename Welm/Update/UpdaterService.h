#pragma once
// UpdateService over our updater, for this installed copy: the feed of the application
// (built-in, or a safe WELM_UPDATE_FEED_URL), the built-in key and the running prefix.
#include <atomic>
#include <memory>
#include <stop_token>

#include "Update/StagedUpdate.h"
#include "Update/UpdateService.h"
#include "Update/Updater.h"

namespace welm {

class UpdaterService final : public UpdateService {
 public:
  // Starts the updater; a start failure is logged and every later check fails.
  UpdaterService();
  explicit UpdaterService(Updater::Options options);
  // Cancels what runs (as cancel()).
  ~UpdaterService() override;

  QCoro::Task<UpdateCheck> check() override;
  QCoro::Task<std::optional<std::string>> prepare(kvz::UpdateItem item) override;
  QCoro::Task<std::optional<std::string>> finish() override;
  UpdateProgress progress() const override;
  void cancel() override;

  // Counted by the worker, read on the main thread.
  struct Counters {
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> expected{0};
    std::atomic<bool> downloaded{false};
  };

 private:
  // Lets go of the staged update on a worker: that removes a tree.
  void dropStaged();

  std::shared_ptr<Updater> updater_;
  std::optional<std::string> startError_;
  std::stop_source stop_;
  std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
  std::shared_ptr<StagedUpdate> staged_;
};

}  // namespace welm
