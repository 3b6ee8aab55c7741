#pragma once
// Sends one cleanup chunk to the backend. Main thread.
#include <QCoroTask>

#include "KVZCore/Captions/LiveCleanupRequest.h"
#include "KVZCore/Captions/LiveCleanupResponse.h"

namespace welm {

class LiveCleanupSender {
 public:
  virtual ~LiveCleanupSender() = default;
  // The backend's cleaned chunk; throws kvz::LiveCleanupFailure when the call fails.
  virtual QCoro::Task<kvz::LiveCleanupResponse> send(kvz::LiveCleanupRequest request) = 0;
};

}  // namespace welm
