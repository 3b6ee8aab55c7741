/*
 * Filters the pending manifests into new lists for one pass, leaving the input unchanged. due
 * keeps the user's own manifests and sorts them, while expired keeps the input order; both leave
 * the questions of ownership, retry and age to PendingUploadPolicy.
 */
#include "KVZCore/Upload/UploadQueuePlan.h"

#include <algorithm>

#include "KVZCore/Upload/PendingUploadPolicy.h"

namespace kvz {

std::vector<PendingUploadManifest> UploadQueuePlan::due(const std::vector<PendingUploadManifest>& pending,
                                                        const ForcedNames& forced,
                                                        const std::optional<std::string>& userId, double /*now*/) {
  std::vector<PendingUploadManifest> out;
  if (!userId || userId->empty()) return out;
  for (const auto& manifest : pending) {
    if (!PendingUploadPolicy::belongsTo(manifest, *userId)) continue;
    // Forcing skips only the retry test. The account test above still applies, so a forced name of
    // another account is left out.
    if (forced.contains(manifest.fileName) || PendingUploadPolicy::waitsForRetry(manifest.lastFailure)) {
      out.push_back(manifest);
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [&forced](const auto& a, const auto& b) { return dueOrder(a, b, forced); });
  return out;
}

std::vector<PendingUploadManifest> UploadQueuePlan::expired(const std::vector<PendingUploadManifest>& pending,
                                                            const std::optional<std::string>& userId, double now) {
  std::vector<PendingUploadManifest> out;
  if (!userId || userId->empty()) return out;
  std::copy_if(pending.begin(), pending.end(), std::back_inserter(out),
               [&](const auto& manifest) { return PendingUploadPolicy::hasExpired(manifest, *userId, now); });
  return out;
}

bool UploadQueuePlan::dueOrder(const PendingUploadManifest& a, const PendingUploadManifest& b,
                               const ForcedNames& forced) {
  const bool aForced = forced.contains(a.fileName);
  const bool bForced = forced.contains(b.fileName);
  // createdAt counts only between equals: a forced 5 goes before an unforced 3, but two forced
  // ones come out as 3, 5.
  if (aForced != bForced) return aForced;
  return a.createdAt < b.createdAt;
}

}  // namespace kvz
