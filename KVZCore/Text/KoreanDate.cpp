/*
 * Turns seconds since 1970 into Korean date and time text: the instant is range-checked, broken
 * down in the system time zone and assembled from numbers and fixed words. Both public functions
 * share these steps and differ only in the leading year.
 */
#include "KVZCore/Text/KoreanDate.h"

#include <cmath>
#include <ctime>

namespace kvz::korean_date {

namespace {

// Far beyond the year 9999 in every zone, and well inside time_t.
constexpr double kLimitSeconds = 1e15;

std::optional<std::tm> localTime(double secondsSince1970) {
  // Must come before the cast: converting NaN, an infinity or a value beyond time_t to an integer
  // is undefined behaviour.
  if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) >= kLimitSeconds) return std::nullopt;
  // Rounding down keeps instants before 1970 in their own second: -0.5 becomes -1, not 0.
  const auto instant = static_cast<std::time_t>(std::floor(secondsSince1970));
  // glibc's localtime_r does not look at TZ again by itself; tzset makes a changed TZ count.
  tzset();
  std::tm local{};
  if (localtime_r(&instant, &local) == nullptr) return std::nullopt;
  const long year = static_cast<long>(local.tm_year) + 1900;
  if (year < 1 || year > 9999) return std::nullopt;
  return local;
}

std::string twoDigits(int value) {
  std::string out = std::to_string(value);
  return out.size() < 2 ? "0" + out : out;
}

std::string fourDigits(long value) {
  std::string out = std::to_string(value);
  while (out.size() < 4) out.insert(out.begin(), '0');
  return out;
}

std::string monthDayTimeText(const std::tm& local) {
  // Hours 0 and 12 both show as 12: 0:05 reads "오전 12:05" and 13:05 reads "오후 1:05".
  const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  return std::to_string(local.tm_mon + 1) + "월 " + std::to_string(local.tm_mday) + "일 " +
         (local.tm_hour < 12 ? "오전 " : "오후 ") + std::to_string(hour12) + ":" + twoDigits(local.tm_min);
}

}  // namespace

std::optional<std::string> dateTime(double secondsSince1970) {
  const auto local = localTime(secondsSince1970);
  if (!local) return std::nullopt;
  return fourDigits(static_cast<long>(local->tm_year) + 1900) + "년 " + monthDayTimeText(*local);
}

std::optional<std::string> monthDayTime(double secondsSince1970) {
  const auto local = localTime(secondsSince1970);
  if (!local) return std::nullopt;
  return monthDayTimeText(*local);
}

}  // namespace kvz::korean_date
