#pragma once
// Who owns a pending upload and whether it waits for an automatic retry. Texts compare exactly.
#include <optional>
#include <string>
#include <string_view>

#include "KVZCore/Upload/PendingUploadDisposition.h"
#include "KVZCore/Upload/PendingUploadManifest.h"

namespace kvz {

class PendingUploadPolicy {
 public:
  PendingUploadPolicy() = delete;

  // 30 days: another account's pending upload older than this expires.
  static constexpr double maxAge = 2'592'000;

  // `now` in seconds since 1970. No signed-in user (none or empty): skip.
  static PendingUploadDisposition disposition(const PendingUploadManifest& manifest,
                                              const std::optional<std::string>& userId, double now);

  // True for no failure and for "retryable", "invalid_state", "auth", "quota_exceeded" and
  // "workspace_past_due"; false for "too_long", "rejected" and every unknown code.
  static bool waitsForRetry(const std::optional<std::string>& lastFailure);

  // A manifest belongs to a signed-in account when it has no owner or that account is its owner.
  static bool belongsTo(const PendingUploadManifest& manifest, const std::string& userId);

  // Another account's manifest older than maxAge (strictly); ownerless manifests never expire.
  static bool hasExpired(const PendingUploadManifest& manifest, const std::string& userId, double now);
};

}  // namespace kvz
