#include "Platform/Courier.h"

namespace welm {

Courier::Courier(QObject* owner) : QObject(owner) {}

void Courier::post(std::function<void()> call) {
  {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Invoked by name: Qt builds the event inside its own library, so nothing of ours crosses.
  QMetaObject::invokeMethod(this, "deliverOne", Qt::QueuedConnection);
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
