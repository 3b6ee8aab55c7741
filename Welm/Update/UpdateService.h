#pragma once
// The updater as the application's controller uses it: asynchronous on the main thread, the work
// on a worker. Tests give the controller a fake.
#include <cstdint>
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

// How far a `prepare` has come.
struct UpdateProgress {
  std::uint64_t received = 0;
  std::uint64_t expected = 0;  // 0 until known
  bool downloaded = false;     // verifying and unpacking now
};

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // Reads the feed; downloads nothing.
  virtual QCoro::Task<UpdateCheck> check() = 0;
  // Downloads, verifies and unpacks `item` beside this copy; nothing is put in place yet, so a
  // recording may go on meanwhile. The error text, or none.
  virtual QCoro::Task<std::optional<std::string>> prepare(kvz::UpdateItem item) = 0;
  // Puts what `prepare` left in place and starts the new copy. The error text, or none.
  virtual QCoro::Task<std::optional<std::string>> finish() = 0;
  // The current `prepare`'s progress; main thread.
  virtual UpdateProgress progress() const { return {}; }
  // Quitting: ends a check, download, unpack or start in progress within a second, clears what
  // was staged and leaves this copy's folder as it was; later calls fail at once. Main thread.
  virtual void cancel() {}
};

}  // namespace welm
