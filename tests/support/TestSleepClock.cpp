/*
 * Keeps one process-wide total that sleep() adds to and asleepMs() returns.
 */
#include "TestSleepClock.h"

#include <clocks/SleepClock.h>

namespace {

std::int64_t g_asleepMs = 0;

}

void TestSleepClock::sleep(std::int64_t ms) { g_asleepMs += ms; }

std::int64_t SleepClock::asleepMs() { return g_asleepMs; }
