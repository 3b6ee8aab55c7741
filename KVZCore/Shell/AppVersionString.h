#pragma once
// The version line of the popover footer and the settings window.
#include <optional>
#include <string>

namespace kvz {

// "버전 <short> (<build>)", "?" standing in for a missing part.
std::string appVersionString(const std::optional<std::string>& shortVersion,
                             const std::optional<std::string>& buildVersion);
// The same without the word "버전", for a row that has it as its label.
std::string appVersionNumber(const std::optional<std::string>& shortVersion,
                             const std::optional<std::string>& buildVersion);

}  // namespace kvz
