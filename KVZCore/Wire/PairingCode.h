#pragma once
// A pairing code with its expiry (seconds since 1970).
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct PairingCode {
  std::string code;
  double expiresAt = 0;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("code", &PairingCode::code),
                      wire::field("expiresAt", &PairingCode::expiresAt)};
  }
};

}  // namespace kvz
