#pragma once
// Why a notification was not shown, for the log. The user is never shown this text.
#include <QString>

namespace welm {

struct NotificationError {
  enum class Kind {
    noService,  // no notification server on the bus, none can be started, or no bus at all
    refused,    // the server answered the request with an error or not in time
  };
  Kind kind;
  QString message;
};

}  // namespace welm
