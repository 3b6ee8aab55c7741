/*
 * Builds the two texts a user's autostart file can hold and reads such texts back into a status.
 * Both start from one header and differ only in the keys after it. DesktopEntry does the quoting
 * and its undoing, so a path given to contents comes back unchanged as the program that status
 * hands to isExecutable.
 */
#include "KVZCore/Shell/AutostartEntry.h"

#include "KVZCore/Onboarding/OnboardingCopy.h"
#include "KVZCore/Shell/DesktopEntry.h"

namespace kvz {

namespace {

std::string header() {
  return "[Desktop Entry]\nType=Application\nName=" + std::string(OnboardingCopy::appName) + "\n";
}

}  // namespace

std::optional<std::string> AutostartEntry::contents(std::string_view executable) {
  if (!DesktopEntry::isExecProgramPath(executable)) return std::nullopt;
  return header() + "Exec=" + DesktopEntry::execLineArgument(executable) +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::string AutostartEntry::disablingContents() { return header() + "Hidden=true\n"; }

LoginItemStatus AutostartEntry::status(const std::optional<std::string>& userEntry,
                                       const std::optional<std::string>& systemEntry,
                                       const std::function<bool(const std::string& program)>& isExecutable) {
  // A user's entry hides the system one even when it does not parse, which gives notFound.
  const std::optional<std::string>& text = userEntry ? userEntry : systemEntry;
  if (!text) return LoginItemStatus::notRegistered;
  const auto entry = DesktopEntry::parse(*text);
  if (!entry) return LoginItemStatus::notFound;
  if (entry->boolean("Hidden") == true || entry->boolean("X-GNOME-Autostart-enabled") == false) {
    return LoginItemStatus::notRegistered;
  }
  const auto arguments = entry->execArguments();
  if (!arguments || arguments->empty() || arguments->front().empty() || !isExecutable(arguments->front())) {
    return LoginItemStatus::notFound;
  }
  return LoginItemStatus::enabled;
}

}  // namespace kvz
