#pragma once
// The XDG autostart entry that starts the app at login: its text, the text that turns off a
// system-wide entry of the same name, and the status a pair of entries gives.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "KVZCore/Shell/LoginItemStatus.h"

namespace kvz {

class AutostartEntry {
 public:
  // The entry's file name in $XDG_CONFIG_HOME/autostart and in the system autostart folders.
  static constexpr std::string_view fileName = "co.quorvanelab.welm.desktop";

  // The user's entry that starts `executable` at login; none for a path an Exec line cannot carry
  // (relative, control characters, not UTF-8).
  static std::optional<std::string> contents(std::string_view executable);

  // The user's entry that turns autostart off, also over a system-wide entry of the same name.
  static std::string disablingContents();

  // The status of autostart from the user's entry and the system-wide one (the texts of the files,
  // none where there is no file). The user's entry wins. Hidden=true or
  // X-GNOME-Autostart-enabled=false is off (notRegistered); an entry that cannot be read, or whose
  // program `isExecutable` rejects, starts nothing (notFound). `isExecutable` gets the Exec line's
  // first argument as written, which may be a bare name to look up in PATH.
  static LoginItemStatus status(const std::optional<std::string>& userEntry,
                                const std::optional<std::string>& systemEntry,
                                const std::function<bool(const std::string& program)>& isExecutable);
};

}  // namespace kvz
