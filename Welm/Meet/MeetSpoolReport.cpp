/*
 * Prints a report built from the stored calls and the optional window flags. run gathers files and
 * calls from the store, leaves wording and exit status to the summary, and writes its lines to
 * standard output.
 */
#include "Meet/MeetSpoolReport.h"

#include <algorithm>
#include <cstdio>

#include "KVZCore/Meet/MeetSpoolSummary.h"

namespace welm {

bool MeetSpoolReport::isInvocation(const cli::Arguments& arguments) {
  // The size test keeps begin() + 1 valid when the argument list is empty.
  return arguments.size() > 1 && std::find(arguments.begin() + 1, arguments.end(), "--meet-spool-report") != arguments.end();
}

std::optional<double> MeetSpoolReport::flagValue(const char* flag, const cli::Arguments& arguments) {
  const auto text = cli::argumentAfter(flag, arguments);
  if (!text) return std::nullopt;
  return cli::parseDouble(*text);
}

int MeetSpoolReport::run(const cli::Arguments& arguments, const MeetSpoolStore& store) {
  // The report only reads: no pruning, and the names switch is not consulted.
  const auto files = store.spoolFiles();
  const auto summary = kvz::MeetSpoolSummary::make(files.size(), store.readCalls(), flagValue("--start", arguments),
                                                   flagValue("--end", arguments));
  for (const std::string& line : summary.lines) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  // Flushed here so the whole report is out before the status is returned.
  std::fflush(stdout);
  return summary.status;
}

}  // namespace welm
