#pragma once
// A kind of notification and the buttons it carries besides the click on the notification itself.
#include <QList>
#include <QString>

#include "Platform/NotificationAction.h"

namespace welm {

struct NotificationCategory {
  QString identifier;
  QList<NotificationAction> actions;

  bool operator==(const NotificationCategory&) const = default;
};

}  // namespace welm
