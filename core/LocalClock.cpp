/*
 * Splits a single reading of the system clock into local calendar fields, so all of them describe
 * the same instant.
 */
#include "core/LocalClock.h"

#include <ctime>

namespace core {

LocalTime LocalNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    localtime_r(&now.tv_sec, &parts);
    LocalTime t;
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    // Truncated: 999,999,999 ns gives 99, never 100.
    t.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
    return t;
}

} // namespace core
