#pragma once

#include <DateTime.h>

// The local date and time of day, from one reading of the system clock.
class SystemClock {
public:
    static DateTime now();
};
