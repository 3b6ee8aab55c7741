/*
 * Fills queries, dates and counts into fixed Korean phrases. Both date functions share one check
 * for missing and non-positive instants before they hand over to korean_date, and nothing is kept
 * between calls.
 */
#include "KVZCore/Notes/NoteCopy.h"

#include "KVZCore/Text/KoreanDate.h"

namespace kvz::NoteCopy {

namespace {

// No date for a missing instant, the epoch itself, a negative or a non-number.
bool isDatable(std::optional<double> seconds) { return seconds && *seconds > 0; }

}  // namespace

std::string noResults(std::string_view query) {
  std::string out = "\u2018";
  out += query;
  out += "\u2019와 맞는 회의록이 없어요";
  return out;
}

std::optional<std::string> recordedAt(std::optional<double> secondsSince1970) {
  // Infinity passes this check, so turning it down is left to korean_date.
  if (!isDatable(secondsSince1970)) return std::nullopt;
  return korean_date::dateTime(*secondsSince1970);
}

std::optional<std::string> listDate(std::optional<double> secondsSince1970) {
  if (!isDatable(secondsSince1970)) return std::nullopt;
  return korean_date::monthDayTime(*secondsSince1970);
}

std::optional<std::string> metaLine(const std::optional<std::string>& first, const std::optional<std::string>& second) {
  std::optional<std::string> line;
  for (const auto* part : {&first, &second}) {
    // An empty text counts as missing, so no stray separator appears: "" and "3명" give "3명", while
    // "A" and "B" give "A, B".
    if (!*part || (*part)->empty()) continue;
    if (line) {
      *line += ", ";
      *line += **part;
    } else {
      line = **part;
    }
  }
  return line;
}

std::string actionItemsProgress(std::int64_t done, std::int64_t total) {
  if (total == 0) return std::string(noActionItems);
  // The sentence names the total first, the reverse of the parameters: done 2 and total 5 read "5개
  // 중 2개 했어요".
  return std::to_string(total) + "개 중 " + std::to_string(done) + "개 했어요";
}

std::string people(std::int64_t count) { return std::to_string(count) + "명"; }

std::string nameLimitHint(std::int64_t limit) { return "이름은 " + std::to_string(limit) + "자까지 쓸 수 있어요."; }

}  // namespace kvz::NoteCopy
