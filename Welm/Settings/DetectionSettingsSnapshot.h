#pragma once
// What the Detection settings tab shows, and what its switches and buttons run.
#include <QString>

#include <functional>
#include <optional>

namespace welm {

struct DetectionSettingsSnapshot {
  bool calendarEnabled = false;
  bool micInUseEnabled = false;
  bool endOfCallEnabled = false;
  QString calendarAccess;
  // The notifications row, while notifications are not granted: its text and button label (empty,
  // and the button hidden, when no settings program can show them).
  std::optional<QString> notificationsText;
  QString notificationsAction;

  std::function<void(bool on)> onCalendar;
  std::function<void(bool on)> onMicInUse;
  std::function<void(bool on)> onEndOfCall;
  std::function<void()> onAllowCalendar;
  std::function<void()> onOpenNotificationSettings;
};

}  // namespace welm
