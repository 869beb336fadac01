// The local wall clock as the core reads it, behind one seam so tests can pin
// the time that entry names and wipe names are built from.
#pragma once

#include <functional>

namespace core {

struct LocalTime {
    int year = 0;
    int month = 0; // 1-12
    int day = 0;   // 1-31
    int hour = 0;  // 0-23
    int minute = 0;
    int second = 0;
    int hundredths = 0; // 0-99
};

using LocalClock = std::function<LocalTime()>;

// The current local date and time.
LocalTime LocalNow();

} // namespace core
