#pragma once
// The command line of "--e2e-test", read once. Every valued flag is read with optionValue, so a
// value that begins with "--" counts as absent; numbers go through parseDouble, and a value that
// does not parse falls back to the flag's default.
#include <optional>
#include <string>
#include <string_view>

#include <QUrl>

#include "Platform/CLIArguments.h"

namespace welm {

struct E2EOptions {
  static constexpr double kDefaultDurationSeconds = 3;
  static constexpr double kDefaultTimeoutSeconds = 120;
  static constexpr double kDefaultNoteTimeoutSeconds = 120;

  QUrl api;                              // "--api", or the loopback default on port 8787
  std::optional<std::string> pairCode;   // "--pair-code"
  bool signOut = false;                  // "--sign-out"
  std::optional<std::string> audio;      // "--audio", as given
  std::optional<std::string> localId;    // "--local-id", as given (checked by isSafeLocalId)
  double durationSeconds = kDefaultDurationSeconds;  // "--duration-min" times 60
  bool listingsOnly = false;             // "--enqueue-only" or "--status"
  double timeoutSeconds = kDefaultTimeoutSeconds;
  bool watchNote = false;                // "--watch-note"
  double noteTimeoutSeconds = kDefaultNoteTimeoutSeconds;
  std::optional<std::string> jsonOut;    // "--json-out"

  static E2EOptions parse(const cli::Arguments& arguments);

  // "http://127.0.0.1:8787/"
  static QUrl defaultApi();

  // The local id becomes part of file names in the upload and recordings folders, so it must be
  // one plain path component: ASCII letters, digits, ".", "_" and "-", and not "." or "..".
  static bool isSafeLocalId(std::string_view localId);

  // "e2e-" followed by the whole seconds since 1970.
  static std::string defaultLocalId();
};

}  // namespace welm
