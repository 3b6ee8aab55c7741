#pragma once
// Why the account may not upload for billing reasons.
#include <optional>
#include <string_view>

namespace kvz {

enum class BillingBlock { quotaExceeded, workspacePastDue };

// "quota_exceeded" / "workspace_past_due".
std::string_view rawValue(BillingBlock block);

// The block whose raw value is exactly `raw`; none for any other text.
std::optional<BillingBlock> billingBlockFromRaw(std::string_view raw);

}  // namespace kvz
