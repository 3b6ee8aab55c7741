#pragma once
// A sleeper for tests: it records every duration asked for, ends short sleeps after one turn of
// the event loop and holds longer ones until the test releases them (or their token cancels).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <QObject>
#include <QTimer>

#include "Platform/Sleeper.h"

namespace welm::test {

class FakeSleeper : public QObject, public Sleeper {
  Q_OBJECT
 public:
  // Sleeps up to `endAtOnceUpTo` end by themselves; longer ones are held.
  explicit FakeSleeper(std::chrono::milliseconds endAtOnceUpTo = std::chrono::milliseconds(0));

  QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken cancel) override;

  // Every duration asked for, in order.
  std::vector<std::chrono::milliseconds> requested() const { return requested_; }
  // Sleeps being held now.
  int held() const { return static_cast<int>(held_.size()); }
  // Ends every held sleep as if its time had passed.
  void releaseAll();

 private:
  // One wake-up per held sleep, fired once: several sleeps ending in one turn of the event loop
  // must not wake a sleep through another one's signal.
  struct Held {
    std::shared_ptr<QTimer> wake;
    std::shared_ptr<bool> completed;
  };
  void end(quint64 id, bool completed);

  std::chrono::milliseconds endAtOnceUpTo_;
  std::vector<std::chrono::milliseconds> requested_;
  std::map<quint64, Held> held_;
  quint64 nextId_ = 1;
};

}  // namespace welm::test
