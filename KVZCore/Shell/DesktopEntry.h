#pragma once
// The freedesktop.org desktop-entry format as far as our entries need it: the keys of the
// [Desktop Entry] group with their string escapes, and the Exec key's quoting and field codes.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvz {

class DesktopEntry {
 public:
  // The [Desktop Entry] group of an entry file. None when the text is not UTF-8, has no such
  // group, or holds a line that is no comment, group header or key=value pair.
  static std::optional<DesktopEntry> parse(std::string_view text);

  // A key's value with the string escapes undone; none when the group lacks the key.
  std::optional<std::string> value(std::string_view key) const;
  // A boolean key: "true" or "false"; none when missing or anything else.
  std::optional<bool> boolean(std::string_view key) const;
  // The Exec key split into arguments, field codes dropped; none when missing or malformed.
  std::optional<std::vector<std::string>> execArguments() const;

  // A program path an Exec line can carry: absolute, UTF-8, no control characters, no "=".
  static bool isExecProgramPath(std::string_view path);

  // One argument as written on an Exec line: "%" doubled; quoted only when it holds a reserved
  // character (or is empty), by the Exec rules (double quotes, a backslash before `"`, `` ` ``, `$`
  // and `\`); then string-escaped like every value (which doubles each backslash again).
  static std::string execLineArgument(std::string_view argument);

  // A value's string escapes: backslash, line feed, tab, carriage return, a leading space.
  static std::string escapeValue(std::string_view value);
  static std::string unescapeValue(std::string_view value);

  // An unescaped Exec value split by the quoting rules, "%%" read as "%" and field codes dropped
  // (an argument that is only a field code goes away). None for an open quote or a stray "%".
  static std::optional<std::vector<std::string>> splitExec(std::string_view exec);

 private:
  // Raw values, escapes still in place.
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace kvz
