#pragma once
// The updater as the application's controller uses it: asynchronous on the main thread, the work
// on a worker. Tests give the controller a fake.
#include <optional>
#include <string>

#include <QCoroTask>

#include "KVZCore/Update/UpdateItem.h"

namespace welm {

struct UpdateCheck {
  enum class Outcome {
    upToDate,
    found,
    foundSystemManaged,  // a newer build exists, but the package manager owns this copy
    failed,
  };
  Outcome outcome = Outcome::upToDate;
  std::optional<kvz::UpdateItem> item;
  std::string error;
};

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // Reads the feed; downloads nothing.
  virtual QCoro::Task<UpdateCheck> check() = 0;
  // Downloads, verifies and swaps in `item`, then starts the new copy. The error text, or none.
  virtual QCoro::Task<std::optional<std::string>> install(kvz::UpdateItem item) = 0;
};

}  // namespace welm
