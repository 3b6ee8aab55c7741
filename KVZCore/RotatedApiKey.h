#pragma once
// A rotated API key: the new key and the one it replaces.
#include <tuple>

#include "ApiKey.h"
#include "WireCodec.h"

namespace kvz {

struct RotatedApiKey {
  ApiKey key;
  ApiKey previous;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("key", &RotatedApiKey::key),
                      wire::field("previous", &RotatedApiKey::previous)};
  }
};

}  // namespace kvz
