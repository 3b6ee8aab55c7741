#pragma once
// A rotated API key: the new key and the one it replaces.
#include <tuple>

#include "KVZCore/Wire/ApiKey.h"
#include "KVZCore/Wire/WireCodec.h"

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
