#pragma once
// Korean date-and-time texts of an instant in the system's current time zone, with fixed patterns
// and no locale data: LANG and LC_* never change them. TZ is read again on every call.
#include <optional>
#include <string>

namespace kvz::korean_date {

// "2025년 3월 1일 오후 2:05": four-digit year, month and day without a leading zero, 오전 for the
// hours 0-11 and 오후 after, the hour 1-12, two-digit minutes. None for a non-finite instant and
// one whose local year falls outside 1-9999.
std::optional<std::string> dateTime(double secondsSince1970);

// "3월 1일 오후 2:05": the same without the year.
std::optional<std::string> monthDayTime(double secondsSince1970);

}  // namespace kvz::korean_date
