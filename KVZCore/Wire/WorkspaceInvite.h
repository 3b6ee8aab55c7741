/*
 * Holds an invitation as plain values and names the wire key of each member for the codec. One
 * built without an expiry holds 0, the very start of 1970, not an open-ended date.
 */
#pragma once
// An invitation to a workspace; `expiresAt` in seconds since 1970.
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct WorkspaceInvite {
  std::string id;
  std::string email;
  std::string role;
  std::string token;
  double expiresAt = 0;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("id", &WorkspaceInvite::id),
                      wire::field("email", &WorkspaceInvite::email),
                      wire::field("role", &WorkspaceInvite::role),
                      wire::field("token", &WorkspaceInvite::token),
                      wire::field("expiresAt", &WorkspaceInvite::expiresAt)};
  }
};

}  // namespace kvz
