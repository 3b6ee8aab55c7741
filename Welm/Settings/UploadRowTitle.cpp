/*
 * Formats a recording's creation time and length into one line, checking each number before it is
 * converted to an integer. The two halves fail separately: a NaN length still leaves the date,
 * giving a title that ends in ", ?분".
 */
#include "Settings/UploadRowTitle.h"

#include <QDateTime>

#include <cmath>
#include <cstdint>
#include <optional>

namespace welm {

namespace {

// 2^63: every double below it in magnitude converts to a 64-bit integer.
constexpr double kInt64Bound = 9223372036854775808.0;

std::optional<std::int64_t> wholeNumber(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);  // halves away from zero
  // The limits differ because 2^63 itself does not fit in 64 signed bits, while -2^63 does.
  if (rounded >= kInt64Bound || rounded < -kInt64Bound) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

QString createdText(double createdAt, const QLocale& locale, const QTimeZone& zone) {
  if (!std::isfinite(createdAt)) return QStringLiteral("?");
  // Seconds to milliseconds, rounded down: 1.2345 gives 1234, and -0.0005 gives -1.
  const double millis = std::floor(createdAt * 1000.0);
  if (millis >= kInt64Bound || millis < -kInt64Bound) return QStringLiteral("?");
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis), zone);
  if (!when.isValid()) return QStringLiteral("?");
  return locale.toString(when, QLocale::ShortFormat);
}

}  // namespace

QString uploadRowTitle(double createdAt, double durationMin, const QLocale& locale, const QTimeZone& zone) {
  // A length of 2.5 gives 3.
  const std::optional<std::int64_t> minutes = wholeNumber(durationMin);
  return createdText(createdAt, locale, zone) + QStringLiteral(", ") +
         (minutes ? QString::number(*minutes) : QStringLiteral("?")) + QStringLiteral("분");
}

}  // namespace welm
