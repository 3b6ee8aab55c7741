#pragma once
// The developer modes' JSON report: built whole, printed once at the end.
#include <optional>
#include <string>

#include "KVZCore/Wire/JsonCodec.h"

namespace welm::cli {

// Adds "ok" (and on failure "error") unless the report already holds them.
kvz::Json finishReport(kvz::Json report, bool ok, const std::string& error = {});

// A failure report of just "ok" false and "error".
kvz::Json failureReport(const std::string& error);

// The printed bytes: pretty, sorted keys, "/" escaped as "\/"; the fixed fallback report when the
// value cannot be encoded (a non-finite number, invalid UTF-8).
std::string reportBytes(const kvz::Json& report);

// Writes the bytes and then one line feed to standard output; when `jsonOutPath` is given, the
// same bytes without the line feed go to that file atomically. A failed file write is ignored.
void printReport(const kvz::Json& report, const std::optional<std::string>& jsonOutPath);

}  // namespace welm::cli
