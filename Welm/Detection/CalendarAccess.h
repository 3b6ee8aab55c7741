#pragma once
// Whether meeting prompts may read the user's calendar. Main thread.
#include "KVZCore/Permissions/Permission.h"

namespace welm {

class CalendarAccess {
 public:
  virtual ~CalendarAccess() = default;

  // notDetermined until the user was asked; granted only when a calendar store can be read.
  virtual kvz::Permission status() const = 0;
  // The user allowed it (the allow click is the question; there is no system prompt).
  virtual void recordConsent() = 0;
};

}  // namespace welm
