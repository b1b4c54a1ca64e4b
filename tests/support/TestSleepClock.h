#pragma once

#include <cstdint>

// The time asleep for tests, linked in place of the services library's:
// the system sleeps when the test says so.
namespace TestSleepClock {

// Adds ms to the time the system has slept.
void sleep(std::int64_t ms);

}
