#pragma once
// One API key. Times are seconds since 1970.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct ApiKey {
  std::string id;
  std::string name;
  std::string prefix;
  std::vector<std::string> scopes;
  double createdAt = 0;
  std::optional<double> lastUsedAt;
  std::optional<double> revokedAt;
  std::optional<double> expiresAt;
  std::optional<std::string> key;

  // The identity of the value among its kind.
  const std::string& identityKey() const { return id; }

  static constexpr auto wireFields() {
    return std::tuple{wire::field("id", &ApiKey::id),
                      wire::field("name", &ApiKey::name),
                      wire::field("prefix", &ApiKey::prefix),
                      wire::field("scopes", &ApiKey::scopes),
                      wire::field("createdAt", &ApiKey::createdAt),
                      wire::field("lastUsedAt", &ApiKey::lastUsedAt),
                      wire::field("revokedAt", &ApiKey::revokedAt),
                      wire::field("expiresAt", &ApiKey::expiresAt),
                      wire::field("key", &ApiKey::key)};
  }

  // Field by field: texts by canonical equivalence, numbers numerically, lists in order.
  friend bool operator==(const ApiKey& a, const ApiKey& b) { return wire::equal(a, b); }
};

}  // namespace kvz
