/*
 * Decides what happens to a pending upload from its owner, its age and its last failure code.
 * disposition tests ownership first and asks hasExpired only about another account's manifest, so
 * age never removes the signed-in user's own uploads.
 */
#include "KVZCore/Upload/PendingUploadPolicy.h"

#include <array>

namespace kvz {

namespace {

// PendingUploadBanner relies on this list too: a code added here gets the connection text there
// unless an earlier test catches it.
constexpr std::array<std::string_view, 5> kWaitingCodes = {"retryable", "invalid_state", "auth", "quota_exceeded",
                                                           "workspace_past_due"};

}  // namespace

PendingUploadDisposition PendingUploadPolicy::disposition(const PendingUploadManifest& manifest,
                                                          const std::optional<std::string>& userId, double now) {
  if (!userId || userId->empty()) return PendingUploadDisposition::skip;
  if (belongsTo(manifest, *userId)) return PendingUploadDisposition::upload;
  return hasExpired(manifest, *userId, now) ? PendingUploadDisposition::expire : PendingUploadDisposition::skip;
}

bool PendingUploadPolicy::waitsForRetry(const std::optional<std::string>& lastFailure) {
  if (!lastFailure) return true;
  for (std::string_view code : kWaitingCodes) {
    if (*lastFailure == code) return true;
  }
  return false;
}

bool PendingUploadPolicy::belongsTo(const PendingUploadManifest& manifest, const std::string& userId) {
  return !manifest.userId || *manifest.userId == userId;
}

bool PendingUploadPolicy::hasExpired(const PendingUploadManifest& manifest, const std::string& userId, double now) {
  if (!manifest.userId || *manifest.userId == userId) return false;
  // At exactly maxAge the manifest is still kept, and a createdAt later than `now` gives a
  // negative age, which does not expire.
  return now - manifest.createdAt > maxAge;
}

}  // namespace kvz
