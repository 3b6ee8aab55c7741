#pragma once
// Reply of pairing with a phone code: the account's bearer token and user id.
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct DevicePairResponse {
  std::string token;
  std::string userId;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("token", &DevicePairResponse::token),
                      wire::field("userId", &DevicePairResponse::userId)};
  }
};

}  // namespace kvz
