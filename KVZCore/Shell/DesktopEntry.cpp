/*
 * Reads and writes desktop entries in two layers. The outer one is the string escapes of every
 * value (escapeValue, unescapeValue); the inner one is the quoting and "%" codes of Exec
 * (execLineArgument, splitExec). Writing quotes first and escapes last, and reading undoes them in
 * reverse. parse stores values raw, so the escapes are undone exactly once, when value is called.
 */
#include "KVZCore/Shell/DesktopEntry.h"

#include <algorithm>

#include "KVZCore/Text/Utf8.h"

namespace kvz {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";

std::string_view trimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool isFieldCodeLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Inside double quotes a backslash escapes exactly these.
bool isQuotedEscape(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

// The characters the format reserves: an argument holding one must be quoted. Quoting nothing
// else matters in practice: xdg-open's generic method (used where no desktop environment is
// known) splits Exec at blanks and keeps quotes as part of the program's name.
bool isReserved(char c) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  return reserved.find(c) != std::string_view::npos;
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
  if (!text::isValidUtf8(text)) return std::nullopt;
  DesktopEntry entry;
  bool sawGroup = false;
  bool inGroup = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    // A last line without a line feed gives npos, which min turns into the text's size. start then
    // lands one past the end and stops the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = trimSpaces(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (trimmed.front() == '[') {
      if (trimmed.back() != ']') return std::nullopt;
      // Another group's header turns inGroup off. Its lines must still be well formed, but their
      // keys are not stored.
      inGroup = trimmed == kGroup;
      sawGroup = sawGroup || inGroup;
      continue;
    }
    // Only the first "=" splits, so a value may hold more of them. A key given twice keeps its
    // last value.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = trimSpaces(line.substr(0, equals));
    if (key.empty()) return std::nullopt;
    // Spaces around "=" are not part of the value; a leading space of the value itself is "\s".
    if (inGroup) entry.values_[std::string(key)] = std::string(trimSpaces(line.substr(equals + 1)));
  }
  if (!sawGroup) return std::nullopt;
  return entry;
}

std::optional<std::string> DesktopEntry::value(std::string_view key) const {
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return unescapeValue(found->second);
}

std::optional<bool> DesktopEntry::boolean(std::string_view key) const {
  const auto text = value(key);
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

// value has already undone the string escapes here, as splitExec needs: it would otherwise see
// each backslash doubled.
std::optional<std::vector<std::string>> DesktopEntry::execArguments() const {
  const auto exec = value("Exec");
  if (!exec) return std::nullopt;
  return splitExec(*exec);
}

bool DesktopEntry::isExecProgramPath(std::string_view path) {
  // The format allows no "=" in the program's name or path.
  return !path.empty() && path.front() == '/' && path.find('=') == std::string_view::npos && text::isValidUtf8(path) &&
         !text::containsControlCharacter(path);
}

// With the argument `/opt/a $b`, the blank and the `$` call for quotes: quoting gives `"/opt/a
// \$b"`, and escapeValue turns that into `"/opt/a \\$b"`. A plain `/opt/50%` becomes `/opt/50%%`
// without quotes.
std::string DesktopEntry::execLineArgument(std::string_view argument) {
  // An empty argument needs its quotes, since splitExec would otherwise see only blanks and drop
  // it.
  const bool needsQuotes = argument.empty() || std::any_of(argument.begin(), argument.end(), isReserved);
  if (!needsQuotes) {
    std::string plain;
    for (const char c : argument) {
      if (c == '%') plain += '%';
      plain += c;
    }
    return escapeValue(plain);
  }
  std::string quoted = "\"";
  for (const char c : argument) {
    if (isQuotedEscape(c)) quoted += '\\';
    // Doubled inside quotes too, because splitExec reads "%" codes there as well.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return escapeValue(quoted);
}

std::string DesktopEntry::escapeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // parse trims blanks after the "=", so a bare leading space would be lost. Later spaces stay
      // as they are.
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

std::string DesktopEntry::unescapeValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    // Steps past the escaped character, so the second backslash of a pair cannot begin another
    // escape: `\\n` gives a backslash and an "n", not a line feed.
    const char next = value[++i];
    switch (next) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        // Not an escape the format defines: keep it as written.
        out += '\\';
        out += next;
    }
  }
  return out;
}

// Each round of the outer loop reads one argument, and quotes may open and close inside it:
// `/bin/a x"b c"d %u` gives `/bin/a` and `xb cd`.
std::optional<std::vector<std::string>> DesktopEntry::splitExec(std::string_view exec) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (true) {
    while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) ++i;
    if (i == exec.size()) break;
    std::string argument;
    // Remembers that quotes occurred, even empty ones, so that `""` still counts as an argument.
    bool quoted = false;
    bool fieldCode = false;
    bool inQuotes = false;
    for (; i < exec.size() && (inQuotes || (exec[i] != ' ' && exec[i] != '\t')); ++i) {
      const char c = exec[i];
      if (c == '"') {
        inQuotes = !inQuotes;
        quoted = true;
      } else if (c == '\\' && inQuotes && i + 1 < exec.size() && isQuotedEscape(exec[i + 1])) {
        // Takes the escaped character without looking at it again, so `\"` does not close the
        // quotes. Outside quotes a backslash is an ordinary character.
        argument += exec[++i];
      } else if (c == '%') {
        if (i + 1 == exec.size()) return std::nullopt;
        const char code = exec[++i];
        if (code == '%') {
          argument += '%';
        } else if (isFieldCodeLetter(code)) {
          // We launch nothing with files or links, so every field code expands to nothing.
          fieldCode = true;
        } else {
          // A "%" before anything but a letter or another "%", as in `%1`, makes the whole line
          // malformed.
          return std::nullopt;
        }
      } else {
        argument += c;
      }
    }
    if (inQuotes) return std::nullopt;
    // Drops a bare `%u` only. `--file=%u` stays as `--file=`, and `"%u"` stays as an empty
    // argument.
    if (fieldCode && !quoted && argument.empty()) continue;
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace kvz
