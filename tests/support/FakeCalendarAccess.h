#pragma once
// Calendar access with the consent kept in memory and a store a test switches on and off.
#include "Detection/CalendarAccess.h"

namespace welm::test {

class FakeCalendarAccess final : public CalendarAccess {
 public:
  kvz::Permission status() const override {
    if (!consent_) return kvz::Permission::notDetermined;
    return storeAvailable_ ? kvz::Permission::granted : kvz::Permission::denied;
  }
  void recordConsent() override { consent_ = true; }
  void setStoreAvailable(bool available) { storeAvailable_ = available; }
  bool consent() const { return consent_; }

 private:
  bool consent_ = false;
  bool storeAvailable_ = true;
};

}  // namespace welm::test
