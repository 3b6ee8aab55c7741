#pragma once
// Reply of a sign-in through an outside identity provider. `merged` is the server's text, not
// a boolean.
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct SocialAuthResponse {
  std::string token;
  std::string userId;
  std::string merged;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("token", &SocialAuthResponse::token),
                      wire::field("userId", &SocialAuthResponse::userId),
                      wire::field("merged", &SocialAuthResponse::merged)};
  }
};

}  // namespace kvz
