#pragma once
// One button of a notification category: what the response reports and the label shown.
#include <QString>

namespace welm {

struct NotificationAction {
  QString identifier;
  QString title;

  bool operator==(const NotificationAction&) const = default;
};

}  // namespace welm
