// The class library's stored date-times (days since 1899-12-30, local time)
// and dates written with English names whatever the user's locale.
#pragma once

#include <QDateTime>
#include <QStringView>
#include <string>

namespace platform {

// Whole days since 1899-12-30 plus the fraction of the day gone.
double DaysFromDateTime(const QDateTime& when);
// The local date-time that many days (and milliseconds of a day) after
// 1899-12-30 00:00.
QDateTime DateTimeFromDays(double days);

// The date in the C locale's words for the Qt format (English month and
// weekday names, ASCII digits).
std::string CLocaleDateText(const QDateTime& when, QStringView format);

} // namespace platform
