#pragma once
// The kind of a failed upload attempt. Its code is what a pending upload's "lastFailure" stores.
#include <optional>
#include <string_view>

#include "KVZCore/Wire/BillingBlock.h"

namespace kvz {

class UploadFailure {
 public:
  enum class Kind { billing, retryable, tooLong, invalidState, authRequired, rejected };

  static UploadFailure billing(BillingBlock block) { return UploadFailure(Kind::billing, block); }
  static UploadFailure retryable() { return UploadFailure(Kind::retryable); }
  static UploadFailure tooLong() { return UploadFailure(Kind::tooLong); }
  static UploadFailure invalidState() { return UploadFailure(Kind::invalidState); }
  static UploadFailure authRequired() { return UploadFailure(Kind::authRequired); }
  static UploadFailure rejected() { return UploadFailure(Kind::rejected); }

  Kind kind() const { return kind_; }
  // Set only for `billing`.
  std::optional<BillingBlock> billingBlock() const { return block_; }

  // "quota_exceeded", "workspace_past_due", "retryable", "too_long", "invalid_state", "auth",
  // "rejected".
  std::string_view code() const;

  friend bool operator==(const UploadFailure&, const UploadFailure&) = default;

 private:
  explicit UploadFailure(Kind kind, std::optional<BillingBlock> block = std::nullopt) : kind_(kind), block_(block) {}

  Kind kind_;
  std::optional<BillingBlock> block_;
};

}  // namespace kvz
