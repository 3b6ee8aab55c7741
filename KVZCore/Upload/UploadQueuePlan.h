#pragma once
// Which pending uploads a pass takes, in which order, and which ones it deletes as expired.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KVZCore/Upload/PendingUploadManifest.h"

namespace kvz {

class UploadQueuePlan {
 public:
  UploadQueuePlan() = delete;

  using ForcedNames = std::set<std::string, std::less<>>;

  // The current account's manifests that wait for a retry, plus its forced ones (by "fileName")
  // whatever their failure; forced first, then oldest "createdAt" first, ties in pending order.
  // Empty when nobody is signed in (none or empty). `now` is not consulted.
  static std::vector<PendingUploadManifest> due(const std::vector<PendingUploadManifest>& pending,
                                                const ForcedNames& forced, const std::optional<std::string>& userId,
                                                double now);

  // Other accounts' manifests older than the maximum age, in pending order; empty when nobody is
  // signed in.
  static std::vector<PendingUploadManifest> expired(const std::vector<PendingUploadManifest>& pending,
                                                    const std::optional<std::string>& userId, double now);

  // The due order: forced before not forced, then smaller "createdAt" first. Use with a stable sort.
  static bool dueOrder(const PendingUploadManifest& a, const PendingUploadManifest& b, const ForcedNames& forced);
};

}  // namespace kvz
