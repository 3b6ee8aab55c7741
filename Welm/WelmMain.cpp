// Program entry: decides once what this process is, before any application object exists.
#include <cstdio>
#include <optional>

#include <QCoreApplication>
#include <QStringList>

#include "Auth/CallbackBroker.h"
#include "Platform/CLIArguments.h"
#include "CLI/CaptionTestCLI.h"
#include "CLI/CaptureCLI.h"
#include "CLI/E2ECLI.h"
#include "CLI/UpdateTestCLI.h"
#include "LaunchMode.h"
#include "Meet/MeetNativeHost.h"
#include "Meet/MeetSpoolReport.h"
#include "Platform/SingleInstance.h"
#include "Platform/SteadyAllocator.h"
#include "Render/RenderUICLI.h"
#include "Shell/Application.h"

namespace {

// The desktop starts us with a "kvz:" sign-in callback; it belongs to the copy that is already
// running and waiting for it. Nothing when the arguments hold no callback or nobody waits.
std::optional<int> forwardSignInCallback(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  for (const QString& argument : arguments) {
    if (!welm::CallbackBroker::isCallbackArgument(argument)) continue;
    switch (welm::SingleInstance::forward(welm::SingleInstance::defaultDirectory(), arguments)) {
      case welm::SingleInstance::ForwardResult::delivered:
        return 0;
      case welm::SingleInstance::ForwardResult::failed:
        return 1;
      case welm::SingleInstance::ForwardResult::noRunningCopy:
      case welm::SingleInstance::ForwardResult::notListening:
        // The application starts (after a quitting copy ended); nobody waits, so it drops the callback.
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  welm::useSteadyAllocator();
  const welm::cli::Arguments arguments = welm::cli::argumentsFrom(argc, argv);
  switch (welm::chooseLaunchMode(arguments)) {
    case welm::LaunchMode::e2eTest:
      // Asynchronous: the mode runs on the main event loop and quits it with its status.
      return welm::E2ECLI::exec(argc, argv);
    case welm::LaunchMode::captureTest: {
      // No window: a core application only, so the engine's queued deliveries reach this thread.
      QCoreApplication app(argc, argv);
      return welm::CaptureCLI::runCaptureTest(arguments);
    }
    case welm::LaunchMode::recover:
      return welm::CaptureCLI::runRecover(arguments);
    case welm::LaunchMode::listSessions:
      return welm::CaptureCLI::runListSessions(arguments);
    case welm::LaunchMode::meetNativeHost:
      // No Qt application: standard output carries the browser's frames and nothing else.
      return welm::MeetNativeHost::run(arguments);
    case welm::LaunchMode::meetSpoolReport:
      return welm::MeetSpoolReport::run(arguments);
    case welm::LaunchMode::updateTest: {
      // The updater reports its steps through this thread's event loop.
      QCoreApplication app(argc, argv);
      return welm::UpdateTestCLI::run(arguments);
    }
    case welm::LaunchMode::renderUI:
      return welm::RenderUICLI::exec(argc, argv);
    case welm::LaunchMode::captionTest: {
      // The capture engine's and the caption engine's queued deliveries reach this thread.
      QCoreApplication app(argc, argv);
      return welm::CaptionTestCLI::run(arguments);
    }
    case welm::LaunchMode::application:
      break;
  }

  if (const auto forwarded = forwardSignInCallback(argc, argv)) return *forwarded;
  return welm::runApplication(argc, argv);
}
