#pragma once
// Why the account may not upload for billing reasons. A text-valued enumeration: rawValue() and
// fromRawValue<BillingBlock>() of WireEnum.h convert it.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class BillingBlock { quotaExceeded, workspacePastDue };

template <>
struct WireEnumCases<BillingBlock> {
  static constexpr std::array<std::pair<BillingBlock, std::string_view>, 2> cases{{
      {BillingBlock::quotaExceeded, "quota_exceeded"},
      {BillingBlock::workspacePastDue, "workspace_past_due"},
  }};
};

// The block whose raw value is exactly `raw`; none for any other text.
constexpr std::optional<BillingBlock> billingBlockFromRaw(std::string_view raw) {
  return fromRawValue<BillingBlock>(raw);
}

}  // namespace kvz
