#pragma once
// Calendar access on Linux: the desktop asks nobody, so the app keeps the user's own consent
// (user defaults key "kvz.linux.calendarConsent", true once the user clicked allow) and combines
// it with whether a calendar store is there. Main thread.
#include <memory>

#include "Detection/CalendarAccess.h"
#include "Detection/CalendarStoreAvailability.h"
#include "Platform/UserDefaults.h"

namespace welm {

class StoredCalendarAccess final : public CalendarAccess {
 public:
  static constexpr const char* kConsentKey = "kvz.linux.calendarConsent";

  StoredCalendarAccess(UserDefaults defaults, std::shared_ptr<const CalendarStoreAvailability> store);

  kvz::Permission status() const override;
  void recordConsent() override;

 private:
  UserDefaults defaults_;
  std::shared_ptr<const CalendarStoreAvailability> store_;
};

}  // namespace welm
