/*
 * Waits until the client's token is loaded, then forwards the chunk, or throws a 401 failure
 * before anything is sent.
 */
#include "Captions/LiveCleanupTransport.h"

#include "API/BaseUrlRule.h"
#include "KVZCore/Captions/LiveCleanupFailure.h"

namespace welm {

namespace {

bool carriesToken(const APIClient& api) {
  const std::optional<QString> token = api.token();
  return token && !token->isEmpty() && APIClient::isUsableToken(*token) &&
         base_url_rule::carriesBearerToken(api.endpointURL("/v1/live/cleanup"));
}

}  // namespace

LiveCleanupTransport::LiveCleanupTransport(APIClient* api) : api_(api) {}

QCoro::Task<kvz::LiveCleanupResponse> LiveCleanupTransport::send(kvz::LiveCleanupRequest request) {
  const kvz::LiveCleanupFailure refused(401, kNotSignedIn);
  QPointer<APIClient> api = api_;
  if (!api) throw refused;
  if (!api->isTokenLoaded()) {
    co_await api->tokenLoaded();
    // The client can be destroyed during the wait, which empties the QPointer, so it is tested
    // again before use.
    if (!api) throw refused;
  }
  if (!carriesToken(*api)) throw refused;
  co_return co_await api->cleanupLiveCaptions(std::move(request));
}

}  // namespace welm
