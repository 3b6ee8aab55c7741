/*
 * Reads flags and their values by a linear search over the argument list, and turns number texts
 * into doubles without regard to the user's locale.
 */
#include "Platform/CLIArguments.h"

#include <algorithm>
#include <cstdlib>
#include <locale.h>

namespace welm::cli {

bool hasFlag(std::string_view flag, const Arguments& arguments) {
  return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

std::optional<std::string> argumentAfter(std::string_view flag, const Arguments& arguments) {
  const auto it = std::find(arguments.begin(), arguments.end(), flag);
  // The end test comes first because std::next must not step past the end. With "--n 1 --n 2" the
  // first match wins and gives "1".
  if (it == arguments.end() || std::next(it) == arguments.end()) return std::nullopt;
  return *std::next(it);
}

std::optional<std::string> optionValue(std::string_view flag, const Arguments& arguments) {
  auto value = argumentAfter(flag, arguments);
  if (value && value->starts_with("--")) return std::nullopt;
  return value;
}

std::optional<double> parseDouble(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // strtod skips leading white space by itself, so " 1.5" has to be turned away here.
  switch (text.front()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case '\0':
      return std::nullopt;
    default:
      break;
  }
  // The user's locale must not change how "1.5" reads.
  static const locale_t posix = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // A string_view need not end in NUL, which strtod_l relies on.
  const std::string copy(text);
  char* end = nullptr;
  const double value = ::strtod_l(copy.c_str(), &end, posix);
  // An embedded NUL stops strtod early, so it leaves text unread and gives none.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

Arguments argumentsFrom(int argc, char** argv) {
  return Arguments(argv, argv + argc);
}

}  // namespace welm::cli
