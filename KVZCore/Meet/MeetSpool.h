#pragma once
// The Meet spool's lines as the application reads them: one JSON object per line, as the browser
// extension sent it, folded into one MeetCall per call id. Pure: no files, no clock, no logging.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVZCore/Meet/MeetCall.h"
#include "KVZCore/Wire/JsonCodec.h"

namespace kvz {

class MeetSpool {
 public:
  static constexpr int spoolVersion = 1;
  static constexpr std::size_t maxNameLength = 80;  // user-perceived characters
  static constexpr std::size_t minNameLength = 2;

  // The texts of the spool files in listing order, each split at every line feed, all lines read
  // in order.
  static std::vector<MeetCall> parse(const std::vector<std::string>& texts);

  // The calls in order of their ids' first appearance. Never fails: an unusable line (not JSON,
  // not an object, invalid UTF-8, a wrong "v", "type" or "callId", a missing required time) is
  // skipped alone.
  static std::vector<MeetCall> parseLines(const std::vector<std::string_view>& lines);

  // Bytes the JSON reader sees whole: valid UTF-8 without a NUL byte. The reader takes a NUL for
  // the end of its input, so anything after one (trailing junk, broken UTF-8) would pass unseen.
  static bool isWholeText(std::string_view bytes);

  // A finite JSON number as a double; anything else (absent included) gives none.
  static std::optional<double> number(const Json* value);

  // Line feeds and tabs become spaces, spaces and tabs are trimmed at both ends; kept only with 2
  // to 80 user-perceived characters.
  static std::optional<std::string> cleanName(std::string_view name);
};

}  // namespace kvz
