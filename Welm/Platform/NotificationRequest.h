#pragma once
// One notification to show. `identifier` is ours: posting the same identifier again while the
// first is still on screen replaces it. `userInfo` comes back with the response.
#include <QString>
#include <QVariantMap>

namespace welm {

struct NotificationRequest {
  QString identifier;
  QString title;
  QString body;  // plain text; the center escapes it where the server reads markup
  QString category;
  QVariantMap userInfo;
  bool defaultSound = false;
  // The server keeps it until it is answered or withdrawn, without its time-out: a notification
  // the server closed can no longer be answered.
  bool staysUntilAnswered = false;
};

}  // namespace welm
