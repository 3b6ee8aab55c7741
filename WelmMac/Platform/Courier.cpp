#include "Platform/Courier.h"

#include "Platform/ThreadHandoff.h"

namespace welm {

Courier::Courier(QObject* owner) : QObject(owner) {}

// A courier let go on another thread (deleteLater) is deleted after a hop through Qt's queue,
// which the thread sanitizer cannot see: pair the end of each post with the destruction.
Courier::~Courier() { handoff::taken(this); }

void Courier::post(std::function<void()> call) {
  {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Invoked by name: Qt builds the event inside its own library, so nothing of ours crosses.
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
