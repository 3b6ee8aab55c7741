#pragma once
// The rolling list of caption lines: merges volatile and final recognition results per speaker.
//
// Each speaker has at most one open line, the volatile line its next result overwrites in place.
// Lines keep the place where they were first appended, however the other speaker goes on, so the
// panel never reorders what the user is reading; the oldest lines drop off the front.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "KVZCore/Captions/CaptionLine.h"
#include "KVZCore/Captions/CaptionSpeaker.h"

namespace kvz {

class CaptionFeed {
 public:
  // Capacities below 2 give 1.
  explicit CaptionFeed(std::int64_t maxLines);

  // Merges a volatile result; a blank one changes nothing, not even the open line.
  void applyVolatile(CaptionSpeaker speaker, std::string_view text);

  // Merges a final result: the open line becomes final in place, or a final line is appended.
  // A blank one withdraws the speaker's open line.
  void applyFinal(CaptionSpeaker speaker, std::string_view text);

  // Empties the lines and the open entries; ids go on growing.
  void reset();

  std::int64_t maxLines() const { return maxLines_; }
  const std::vector<CaptionLine>& lines() const { return lines_; }  // oldest first
  std::int64_t nextID() const { return nextID_; }
  const std::map<CaptionSpeaker, std::int64_t>& open() const { return open_; }

  bool operator==(const CaptionFeed&) const = default;

 private:
  void upsert(CaptionSpeaker speaker, std::string text, bool isVolatile);
  void trimToCapacity();

  std::int64_t maxLines_;
  std::vector<CaptionLine> lines_;
  std::int64_t nextID_ = 1;
  std::map<CaptionSpeaker, std::int64_t> open_;
};

}  // namespace kvz
