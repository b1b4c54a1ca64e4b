#include "SleepClock.h"

#include <ctime>

namespace {

std::int64_t milliseconds(const timespec& reading)
{
    return std::int64_t(reading.tv_sec) * 1000 + reading.tv_nsec / 1'000'000;
}

}

// CLOCK_BOOTTIME counts the time asleep, CLOCK_MONOTONIC does not. Read in
// this order, a pause between the two readings can only make the gain look
// smaller, never make a sleep of a moment between them.
std::int64_t SleepClock::asleepMs()
{
    timespec boot{};
    timespec monotonic{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    return milliseconds(boot) - milliseconds(monotonic);
}
