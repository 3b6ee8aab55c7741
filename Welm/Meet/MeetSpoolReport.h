#pragma once
// The developer mode "--meet-spool-report": prints what the Meet spool holds and which
// "meetingMeta" a recording over a window ("--start", "--end", milliseconds) would carry.
#include "Platform/CLIArguments.h"
#include "Meet/MeetSpoolStore.h"

namespace welm {

class MeetSpoolReport {
 public:
  // Some argument after the program path equals "--meet-spool-report".
  static bool isInvocation(const cli::Arguments& arguments);

  // The value after the first `flag`, read with parseDouble; none when missing or unreadable.
  static std::optional<double> flagValue(const char* flag, const cli::Arguments& arguments);

  // 0 only when a payload was printed; 1 for no window, no match or nothing worth sending.
  static int run(const cli::Arguments& arguments, const MeetSpoolStore& store = MeetSpoolStore());
};

}  // namespace welm
