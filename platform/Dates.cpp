/*
 * Converts between QDateTime and a day count held in a double, and formats dates without the
 * user's locale.
 */
#include "platform/Dates.h"

#include <QLocale>

namespace platform {

namespace {

constexpr double kMsecsPerDay = 86400000.0;

QDate DaysOrigin() { return QDate(1899, 12, 30); }

} // namespace

double DaysFromDateTime(const QDateTime& when)
{
    // 1900-01-01 06:00 is 2 days and 21600000 ms after the origin, so 2.25.
    return double(DaysOrigin().daysTo(when.date())) + when.time().msecsSinceStartOfDay() / kMsecsPerDay;
}

QDateTime DateTimeFromDays(double days)
{
    return QDateTime(DaysOrigin(), QTime(0, 0)).addMSecs(qint64(days * kMsecsPerDay));
}

std::string CLocaleDateText(const QDateTime& when, QStringView format)
{
    return QLocale::c().toString(when, format).toStdString();
}

} // namespace platform
