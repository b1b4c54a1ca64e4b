#pragma once

#include <QtGlobal>

#include <functional>

// The timers' supply for tests, linked in place of the window library's:
// a limit on how many may run and a wall clock to follow.
namespace TestTimerSupply {

// How many more timers will be given out, or -1 for no limit.
void setTimersAvailable(int count);
// The wall clock in ms since the epoch; an empty function restores the system's.
void setWallClock(std::function<qint64()> msSinceEpoch);
// Called as each timer stops; an empty function for none.
void setOnRelease(std::function<void()> released);

}
