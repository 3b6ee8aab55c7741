// Program entry. Developer modes and the application join this dispatcher as they are built.
#include <cstdio>

#include <QStringList>

#include "Auth/CallbackBroker.h"
#include "Platform/SingleInstance.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  // After the developer modes: the desktop starts us with a "kvz:" sign-in callback; it belongs
  // to the copy that is already running and waiting for it.
  for (const QString& argument : arguments) {
    if (!welm::CallbackBroker::isCallbackArgument(argument)) continue;
    switch (welm::SingleInstance::forward(welm::SingleInstance::defaultDirectory(), arguments)) {
      case welm::SingleInstance::ForwardResult::delivered:
        return 0;
      case welm::SingleInstance::ForwardResult::failed:
        return 1;
      case welm::SingleInstance::ForwardResult::noRunningCopy:
        break;  // the application starts; nobody waits, so it drops the callback
    }
    break;
  }

  std::fputs("welm: the application is not built yet\n", stderr);
  return 2;
}
