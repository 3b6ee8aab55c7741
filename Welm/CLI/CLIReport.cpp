/*
 * Completes a command's result with its status, encodes it once as JSON text, and sends those same
 * bytes to standard output and, on request, to a file. A value that cannot be encoded is replaced
 * by a fixed JSON text, so the output still parses.
 */
#include "CLI/CLIReport.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "Platform/AtomicFile.h"

namespace welm::cli {

namespace {

constexpr const char* kUnencodable = "{\"ok\":false,\"error\":\"unencodable result\"}";

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal can interrupt the write before any byte moves, so it is tried again; other errors
    // silently drop the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

kvz::Json finishReport(kvz::Json report, bool ok, const std::string& error) {
  if (!report.is_object()) report = kvz::Json::object();
  if (!report.contains("ok")) report["ok"] = ok;
  if (!ok && !report.contains("error")) report["error"] = error;
  return report;
}

kvz::Json failureReport(const std::string& error) {
  return finishReport(kvz::Json::object(), false, error);
}

std::string reportBytes(const kvz::Json& report) {
  std::string text;
  try {
    text = kvz::json::serialize(report, /*pretty=*/true);
  } catch (const kvz::JsonEncodeError&) {
    return kUnencodable;
  }
  // A "/" can only stand inside a string in JSON text, so escaping every one is safe.
  std::string escaped;
  escaped.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

void printReport(const kvz::Json& report, const std::optional<std::string>& jsonOutPath) {
  const std::string bytes = reportBytes(report);
  // Writing to the descriptor bypasses stdio's buffer; without this flush, text printed earlier
  // could land after the report.
  std::fflush(stdout);
  writeAll(STDOUT_FILENO, bytes);
  writeAll(STDOUT_FILENO, "\n");
  if (jsonOutPath) {
    std::error_code ec;
    const auto target = std::filesystem::absolute(*jsonOutPath, ec);
    if (!ec) (void)AtomicFile::write(target, bytes, {}, 0644);
  }
}

}  // namespace welm::cli
