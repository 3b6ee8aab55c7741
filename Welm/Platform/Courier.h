#pragma once
// Carries calls from any thread to the thread its owner lives in, one posted event per call, in
// order. The calls wait in a queue behind a std::mutex, so the thread sanitizer sees what each
// call's captures hand over (a functor posted through Qt's event queue reads as a race). A child of
// its owner: calls still waiting when the owner is destroyed are dropped with it.
#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace welm {

class Courier final : public QObject {
  Q_OBJECT

 public:
  explicit Courier(QObject* owner);
  ~Courier() override;

  // Any thread. The caller keeps the owner alive until this returns, as with a queued call; a
  // post that returned is ordered before the courier's destruction, even one on another thread.
  void post(std::function<void()> call);

 private:
  Q_INVOKABLE void deliverOne();

  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

}  // namespace welm
