/*
 * Converts billing blocks to raw strings and back; parsing compares against rawValue, so both
 * directions share one spelling.
 */
#include "BillingBlock.h"

namespace kvz {

std::string_view rawValue(BillingBlock block) {
  switch (block) {
    case BillingBlock::quotaExceeded: return "quota_exceeded";
    case BillingBlock::workspacePastDue: return "workspace_past_due";
  }
  return {};
}

std::optional<BillingBlock> billingBlockFromRaw(std::string_view raw) {
  // An enumerator left out of this list parses as none.
  for (BillingBlock block : {BillingBlock::quotaExceeded, BillingBlock::workspacePastDue}) {
    if (rawValue(block) == raw) return block;
  }
  return std::nullopt;
}

}  // namespace kvz
