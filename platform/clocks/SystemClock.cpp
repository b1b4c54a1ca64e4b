#include "SystemClock.h"

#include <ctime>

DateTime SystemClock::now()
{
    timespec reading{};
    clock_gettime(CLOCK_REALTIME, &reading);
    // localtime_r need not look at TZ again; tzset makes a changed zone count.
    tzset();
    tm local{};
    localtime_r(&reading.tv_sec, &local);
    return DateTime{local.tm_year + 1900,
                    local.tm_mon + 1,
                    local.tm_mday,
                    local.tm_hour,
                    local.tm_min,
                    local.tm_sec,
                    int(reading.tv_nsec / 10'000'000)};
}
