/*
 * Converts between instants and a fixed 20-character UTC form by calendar arithmetic, without the
 * system time zone. Parsing checks the layout first, then the digits, then the calendar and clock
 * ranges, and last whether the instant fits Date.
 */
#include "KVZCore/Text/InternetDate.h"

#include <cstdio>

namespace kvz::internet_date {

namespace {

using namespace std::chrono;

// Reads `count` ASCII digits at `pos`; -1 when any of them is not a digit.
int digits(std::string_view text, std::size_t pos, std::size_t count) {
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string format(Date date) {
  // Rounding down rather than toward zero keeps the time of day non-negative: half a second before
  // 1970 gives 23:59:59 on 1969-12-31.
  const auto secs = floor<seconds>(date);
  const auto day = floor<days>(secs);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{secs - day};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buffer;
}

std::optional<Date> parse(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ssZ
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  const int h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const sys_seconds instant = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
  // Tested in whole seconds before the cast, because a year such as 9999 overflows a 64-bit count
  // of nanoseconds. The second that contains Date::min() is refused as well, since its start can
  // lie before the minimum.
  if (instant < floor<seconds>(Date::min()) + seconds{1} || instant > floor<seconds>(Date::max())) return std::nullopt;
  return time_point_cast<Date::duration>(instant);
}

}  // namespace kvz::internet_date
