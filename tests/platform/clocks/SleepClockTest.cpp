#include <clocks/SleepClock.h>

#include <recording/SleepGap.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

std::int64_t sinceBootMs()
{
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    return std::int64_t(boot.tv_sec) * 1000 + boot.tv_nsec / 1'000'000;
}

// The time asleep lies between none and the time since boot, and stays
// put while the system is awake: a second of being awake is no sleep.
TEST(SleepClockTest, CountsNoTimeAwake)
{
    SleepGap gap;
    const std::int64_t first = SleepClock::asleepMs();
    gap.mark(first);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, sinceBootMs());
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::int64_t second = SleepClock::asleepMs();
    EXPECT_FALSE(gap.sleptSince(second)) << second - first << " ms gained awake";
}

}
