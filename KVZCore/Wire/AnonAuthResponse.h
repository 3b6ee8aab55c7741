/*
 * Holds the reply as plain fields and pairs them with their JSON keys in one table for the wire
 * codec.
 */
#pragma once
// Reply of an anonymous sign-in.
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct AnonAuthResponse {
  std::string token;
  std::string userId;
  // A double, so a quota with a fraction of a minute fits.
  double freeMinuteQuota = 0;
  bool deduped = false;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("token", &AnonAuthResponse::token),
                      wire::field("userId", &AnonAuthResponse::userId),
                      wire::field("freeMinuteQuota", &AnonAuthResponse::freeMinuteQuota),
                      wire::field("deduped", &AnonAuthResponse::deduped)};
  }
};

}  // namespace kvz
