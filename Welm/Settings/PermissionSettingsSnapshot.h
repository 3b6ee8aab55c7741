#pragma once
// What the Permissions settings tab shows: one row per grant, and what its buttons run.
#include <QString>

#include <array>
#include <functional>

#include "Design/WelmColor.h"
#include "KVZCore/Permissions/FixIt.h"

namespace welm {

struct PermissionSettingsSnapshot {
  struct Row {
    QString label;
    QString symbol;
    WelmColor symbolColour = WelmColor::inkSecondary();
    QString status;
    QString action;  // empty: no button (nothing here could do it)
    kvz::FixIt fixIt = kvz::FixIt::microphoneDenied;
    QString detail;
  };

  // Microphone, system audio, notifications, calendar.
  std::array<Row, 4> rows;

  std::function<void(kvz::FixIt fixIt)> onFix;
};

}  // namespace welm
