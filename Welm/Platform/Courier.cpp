#include "Platform/Courier.h"

#include "Platform/ThreadHandoff.h"

namespace welm {

Courier::Courier(QObject* owner) : QObject(owner) {}

// Taken so that the sanitizer sees the last post from another thread end before the calls still
// waiting are destroyed here: the owner's own wait for that thread, or the hop through Qt's queue
// of a courier let go with deleteLater on another thread, is invisible to it.
Courier::~Courier() {
  handoff::taken(this);
  const std::lock_guard lock(mutex_);
  calls_.clear();
}

void Courier::post(std::function<void()> call) {
  const std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  // Invoked by name: Qt builds the event inside its own library, so nothing of ours crosses.
  // Under the lock, as the destructor's lock must also cover this last touch of the object.
  QMetaObject::invokeMethod(this, "deliverOne", Qt::QueuedConnection);
  handoff::published(this);
}

void Courier::deliverOne() {
  std::function<void()> call;
  {
    const std::lock_guard lock(mutex_);
    if (calls_.empty()) return;
    call = std::move(calls_.front());
    calls_.pop_front();
  }
  // The call may destroy the owner and this courier with it; nothing here is touched after.
  call();
}

}  // namespace welm
