#pragma once

#include <cstdint>

// Whether the system has slept since a mark, told from the time it has
// spent asleep since it booted (CLOCK_BOOTTIME less CLOCK_MONOTONIC). That
// time grows only while the system sleeps, hibernation included; a wall
// clock that is set or slewed leaves it as it was.
class SleepGap {
public:
    // Two readings of the two clocks may lie a moment apart; any sleep of
    // the system takes seconds.
    static constexpr std::int64_t leastSleepMs = 1000;

    void mark(std::int64_t asleepMs) { m_mark = asleepMs; }
    bool sleptSince(std::int64_t asleepMs) const { return asleepMs - m_mark >= leastSleepMs; }

private:
    std::int64_t m_mark = 0;
};
