#pragma once
// The developer report over the Meet spool: what the spool holds, and which "meetingMeta" a
// recording over a window would carry. Pure: the caller lists the files and prints the lines.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "KVZCore/Meet/MeetCall.h"

namespace kvz {

struct MeetSpoolSummary {
  std::vector<std::string> lines;  // without line feeds
  int status = 1;                  // 0 only when a payload was printed

  static constexpr std::size_t intervalsShown = 10;

  // `start` and `end` are the window given on the command line, when given and parsed; the
  // smallest start and the largest end-or-start of the calls stand in for a missing one.
  static MeetSpoolSummary make(std::size_t fileCount, const std::vector<MeetCall>& calls,
                               std::optional<double> start, std::optional<double> end);

  // Outside text as printed: '"' and '\' escaped, every control character (C0, DEL, C1) and the
  // line and paragraph separators as \uXXXX, bytes that are not UTF-8 as \xXX, so a name can
  // neither end the list early, break the line nor drive the terminal.
  static std::string escaped(const std::string& text);
  // A whole line as printed: the same escapes for controls, separators and bytes that are not
  // UTF-8, with '"' and '\' left as they are, so a JSON line stays JSON.
  static std::string printable(const std::string& line);

 private:
  static MeetSpoolSummary makeLines(std::size_t fileCount, const std::vector<MeetCall>& calls,
                                    std::optional<double> start, std::optional<double> end);
};

}  // namespace kvz
