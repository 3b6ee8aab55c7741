#pragma once
// Flag and number reading shared by the developer modes. Flags are whole arguments compared
// exactly; a flag's value is always the next argument.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace welm::cli {

using Arguments = std::vector<std::string>;

// True when some argument equals `flag`.
bool hasFlag(std::string_view flag, const Arguments& arguments);

// The argument right after the first `flag`; none when absent or last. Taken as it stands, also
// when it begins with "--".
std::optional<std::string> argumentAfter(std::string_view flag, const Arguments& arguments);

// As argumentAfter, but none when the value after the first `flag` begins with "--".
std::optional<std::string> optionValue(std::string_view flag, const Arguments& arguments);

// strtod in the POSIX locale over the whole text; none for an empty text, a leading blank or
// control character, or anything left unread.
std::optional<double> parseDouble(std::string_view text);

Arguments argumentsFrom(int argc, char** argv);

}  // namespace welm::cli
