#pragma once
// The signed-in account as the backend sees it.
#include <optional>
#include <string>
#include <tuple>

#include "KVZCore/Wire/WireCodec.h"

namespace kvz {

struct MeView {
  std::string userId;
  std::optional<std::string> email;
  std::string authState;           // the server's word for the sign-in state
  std::string subscriptionStatus;  // the server's word for the subscription state
  double freeMinuteQuota = 0;
  double freeMinutesUsed = 0;
  double remainingMinutes = 0;
  std::optional<bool> starterAvailable;

  static constexpr auto wireFields() {
    return std::tuple{wire::field("userId", &MeView::userId),
                      wire::field("email", &MeView::email),
                      wire::field("authState", &MeView::authState),
                      wire::field("subscriptionStatus", &MeView::subscriptionStatus),
                      wire::field("freeMinuteQuota", &MeView::freeMinuteQuota),
                      wire::field("freeMinutesUsed", &MeView::freeMinutesUsed),
                      wire::field("remainingMinutes", &MeView::remainingMinutes),
                      wire::field("starterAvailable", &MeView::starterAvailable)};
  }
};

}  // namespace kvz
