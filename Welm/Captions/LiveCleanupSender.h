#pragma once
// Sends one cleanup chunk to the backend. Main thread.
#include <QCoroTask>

#include "KVZCore/Captions/MacLiveCleanupRequest.h"
#include "KVZCore/Captions/MacLiveCleanupResponse.h"

namespace welm {

class MacLiveCleanupTransport {
 public:
  virtual ~MacLiveCleanupTransport() = default;
  // The backend's cleaned chunk; throws kvz::MacLiveCleanupFailure when the call fails.
  virtual QCoro::Task<kvz::MacLiveCleanupResponse> send(kvz::MacLiveCleanupRequest request) = 0;
};

}  // namespace welm
