#pragma once

#include <cstdint>

// How long the system has slept since it booted, in ms. Programs get
// SleepClock.cpp from the services library; a test links a unit of its own
// that defines asleepMs, and the linker then leaves the library's out.
namespace SleepClock {

std::int64_t asleepMs();

}
