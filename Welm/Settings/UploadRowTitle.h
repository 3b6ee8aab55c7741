#pragma once
// The title of a pending upload in the settings list: its creation time in the locale's short
// date and time (Korean unless a locale is given, whatever the system's language), ", ", its length in whole minutes (halves away from zero) and "분". A number
// that cannot be shown (not finite, beyond the calendar or beyond 64 bits) shows as "?".
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace welm {

QString uploadRowTitle(double createdAt, double durationMin,
                       const QLocale& locale = QLocale(QLocale::Korean, QLocale::SouthKorea),
                       const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace welm
