#include "Detection/StoredCalendarAccess.h"

namespace welm {

StoredCalendarAccess::StoredCalendarAccess(UserDefaults defaults, std::shared_ptr<const CalendarStoreAvailability> store)
    : defaults_(std::move(defaults)), store_(std::move(store)) {}

kvz::Permission StoredCalendarAccess::status() const {
  const std::optional<bool> consent = defaults_.boolean(QLatin1String(kConsentKey));
  if (!consent) return kvz::Permission::notDetermined;
  // Consent without a store to read is no access: the user must fix the store, not the consent.
  return *consent && store_ != nullptr && store_->isAvailable() ? kvz::Permission::granted
                                                                 : kvz::Permission::denied;
}

void StoredCalendarAccess::recordConsent() { defaults_.setValue(QLatin1String(kConsentKey), true); }

}  // namespace welm
