#pragma once

#include <QtGlobal>

// The system's wall clock, which the timers' ticks follow: a clock of the
// test's replaces TimerSupply, never this reading.
namespace WallClock {

// Milliseconds since the epoch.
qint64 nowMs();

}
