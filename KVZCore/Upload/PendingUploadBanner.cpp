/*
 * Builds the Korean line over failed uploads: the set codes are collected, their count forms the
 * head, and the first matching reason adds the tail. One matching code decides for the entire
 * list, so {"auth", none, "retryable"} counts 2 and asks for sign-in.
 */
#include "KVZCore/Upload/PendingUploadBanner.h"

#include <algorithm>

#include "KVZCore/Upload/PendingUploadPolicy.h"

namespace kvz {

std::optional<std::string> PendingUploadBanner::text(const std::vector<std::optional<std::string>>& lastFailures) {
  std::vector<std::string> codes;
  for (const auto& failure : lastFailures) {
    if (failure) codes.push_back(*failure);
  }
  if (codes.empty()) return std::nullopt;
  const auto any = [&codes](auto predicate) { return std::any_of(codes.begin(), codes.end(), predicate); };
  const std::string head = "올리지 못한 회의 " + std::to_string(codes.size()) + "건 \u00B7 ";
  if (any([](const std::string& c) { return c == "quota_exceeded" || c == "workspace_past_due"; })) {
    return head + "결제하면 바로 올려요";
  }
  if (any([](const std::string& c) { return c == "auth"; })) return head + "다시 로그인하면 올려요";
  // waitsForRetry also accepts the billing and sign-in codes, so this test must stay after theirs.
  if (any([](const std::string& c) { return PendingUploadPolicy::waitsForRetry(c); })) {
    return head + "연결되면 자동으로 올려요";
  }
  return head + "눌러서 확인해 주세요";
}

}  // namespace kvz
