/*
 * Replaces TimerSupply with a count of timers in use, an optional cap and a settable clock, all of
 * which last from test to test until set again.
 */
#include "TestTimerSupply.h"

#include <window/TimerSupply.h>
#include <window/WallClock.h>

namespace {

int g_inUse = 0;
int g_limit = -1;
std::function<qint64()> g_wallClock;
std::function<void()> g_onRelease;

}

namespace TestTimerSupply {

// Stored as a total: with 2 in use, a count of 1 makes the limit 3.
void setTimersAvailable(int count) { g_limit = count < 0 ? -1 : g_inUse + count; }

void setWallClock(std::function<qint64()> msSinceEpoch) { g_wallClock = std::move(msSinceEpoch); }

void setOnRelease(std::function<void()> released) { g_onRelease = std::move(released); }

}

namespace TimerSupply {

bool take()
{
    if (g_limit >= 0 && g_inUse >= g_limit)
        return false;
    ++g_inUse;
    return true;
}

void release()
{
    // Lowered before the callback, which can thus take() the freed timer.
    --g_inUse;
    if (g_onRelease)
        g_onRelease();
}

qint64 wallClockMs() { return g_wallClock ? g_wallClock() : WallClock::nowMs(); }

}
