#pragma once
// Sends cleanup chunks through the shared backend client. Caption text is meeting content, so it
// goes only where the bearer token goes: without a token, or to a base the client would not send
// the token to, nothing is sent and the chunk fails as a 401 would (the session stops). Main thread.
#include <QPointer>

#include "API/APIClient.h"
#include "Captions/LiveCleanupSender.h"

namespace welm {

class LiveCleanupTransport final : public LiveCleanupSender {
 public:
  explicit LiveCleanupTransport(APIClient* api);

  QCoro::Task<kvz::LiveCleanupResponse> send(kvz::LiveCleanupRequest request) override;

  // The error code of a chunk refused before sending.
  static constexpr const char* kNotSignedIn = "not_signed_in";

 private:
  QPointer<APIClient> api_;
};

}  // namespace welm
