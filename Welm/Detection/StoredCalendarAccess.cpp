#include "Menu/StoredCalendarAccess.h"

namespace welm {

StoredCalendarAccess::StoredCalendarAccess(UserDefaults defaults, std::shared_ptr<const CalendarStoreAvailability> store)
    : defaults_(std::move(defaults)), store_(std::move(store)) {}

kvz::MacPermission StoredCalendarAccess::status() const {
  const std::optional<bool> consent = defaults_.boolean(QLatin1String(kConsentKey));
  if (!consent) return kvz::MacPermission::notDetermined;
  // Consent without a store to read is no access: the user must fix the store, not the consent.
  return *consent && store_ != nullptr && store_->isAvailable() ? kvz::MacPermission::granted
                                                                 : kvz::MacPermission::denied;
}

void StoredCalendarAccess::recordConsent() { defaults_.setValue(QLatin1String(kConsentKey), true); }

}  // namespace welm
