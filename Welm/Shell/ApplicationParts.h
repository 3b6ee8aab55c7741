#pragma once
// The hub's parts as the application runs them: the real controllers over the backend, the
// desktop's notification server, the sound server and the login manager, and the neighbours not
// built yet as objects that honestly say so.
#include <QDBusConnection>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>

#include "API/APIClient.h"
#include "Auth/CallbackBroker.h"
#include "Shell/RecorderParts.h"

namespace welm {

struct ApplicationOptions {
  QUrl apiBaseURL;                                  // empty: AppConfig::apiBaseURL()
  std::optional<APIClient::Storage> clientStorage;  // none: the keychain and the standard defaults
  std::shared_ptr<CallbackBroker> callbacks;        // none: a new one
  std::string soundServer;                          // empty: libpulse's choice
  QDBusConnection sessionBus = QDBusConnection::sessionBus();
  QDBusConnection systemBus = QDBusConnection::systemBus();
};

// Main thread, with a QApplication.
RecorderParts makeApplicationParts(ApplicationOptions options = {});

}  // namespace welm
