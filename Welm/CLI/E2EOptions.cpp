/*
 * Turns the argument list into one E2EOptions value in a single pass that never reports an error.
 * A number or address that cannot be used leaves the default standing. parse takes the local id as
 * given: isSafeLocalId and defaultLocalId are separate steps for the caller to apply.
 */
#include "CLI/E2EOptions.h"

#include <chrono>

namespace welm {

namespace {

// An absolute address with a scheme and a host; anything else is no usable base address.
std::optional<QUrl> parseAddress(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  // The host test catches text that parses but names no server: "localhost:8787" reads as scheme
  // "localhost" with path "8787", so it is dropped.
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
  return url;
}

double numberOr(const std::optional<std::string>& text, double fallback) {
  if (!text) return fallback;
  return cli::parseDouble(*text).value_or(fallback);
}

bool isAsciiAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

QUrl E2EOptions::defaultApi() { return QUrl(QStringLiteral("http://127.0.0.1:8787/")); }

bool E2EOptions::isSafeLocalId(std::string_view localId) {
  // "." and ".." would pass the character test below, yet they name folders, so they are refused
  // by name first.
  if (localId.empty() || localId == "." || localId == "..") return false;
  for (const char c : localId) {
    if (!isAsciiAlphanumeric(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

std::string E2EOptions::defaultLocalId() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return "e2e-" + std::to_string(seconds.count());
}

E2EOptions E2EOptions::parse(const cli::Arguments& arguments) {
  E2EOptions options;
  const auto value = [&arguments](std::string_view flag) { return cli::optionValue(flag, arguments); };

  options.api = defaultApi();
  if (const auto text = value("--api")) {
    if (const auto parsed = parseAddress(*text)) options.api = *parsed;
  }
  options.pairCode = value("--pair-code");
  options.signOut = cli::hasFlag("--sign-out", arguments);
  options.audio = value("--audio");
  options.localId = value("--local-id");
  if (const auto minutes = value("--duration-min")) {
    // Minutes become seconds: "1.5" gives 90. Text that does not parse leaves the 3 s default.
    if (const auto parsed = cli::parseDouble(*minutes)) options.durationSeconds = *parsed * 60;
  }
  // Either flag alone is enough; the two are not told apart afterwards.
  options.listingsOnly = cli::hasFlag("--enqueue-only", arguments) || cli::hasFlag("--status", arguments);
  options.timeoutSeconds = numberOr(value("--timeout"), kDefaultTimeoutSeconds);
  options.watchNote = cli::hasFlag("--watch-note", arguments);
  options.noteTimeoutSeconds = numberOr(value("--note-timeout"), kDefaultNoteTimeoutSeconds);
  options.jsonOut = value("--json-out");
  return options;
}

}  // namespace welm
