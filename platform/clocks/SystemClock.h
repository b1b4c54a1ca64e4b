#pragma once

#include <recording/DateTime.h>

// The local date and time of day, from one reading of the system clock.
namespace SystemClock {

DateTime now();

}
