#pragma once
// UpdateService over our updater, for this installed copy: the feed of the application
// (built-in, or a safe WELM_UPDATE_FEED_URL), the built-in key and the running prefix.
#include <memory>

#include "Update/UpdateService.h"
#include "Update/Updater.h"

namespace welm {

class UpdaterService final : public UpdateService {
 public:
  // Starts the updater; a start failure is logged and every later check fails.
  UpdaterService();
  explicit UpdaterService(Updater::Options options);

  QCoro::Task<UpdateCheck> check() override;
  QCoro::Task<std::optional<std::string>> install(kvz::UpdateItem item) override;

 private:
  std::shared_ptr<Updater> updater_;
  std::optional<std::string> startError_;
};

}  // namespace welm
