#pragma once
// Reply of starting a Google sign-in: where the web session goes and what comes back.
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct GoogleMacStartResponse {
  std::string authorizeUrl;    // the address the web sign-in session opens
  std::string state;           // must come back unchanged in the callback
  std::string callbackScheme;  // the URL scheme the web session waits for

  static constexpr auto wireFields() {
    return std::tuple{wire::field("authorizeUrl", &GoogleMacStartResponse::authorizeUrl),
                      wire::field("state", &GoogleMacStartResponse::state),
                      wire::field("callbackScheme", &GoogleMacStartResponse::callbackScheme)};
  }
};

}  // namespace kvz
