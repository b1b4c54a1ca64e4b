#include "TestTimerSupply.h"

#include <window/TimerSupply.h>
#include <window/WallClock.h>

namespace {

int g_inUse = 0;
int g_limit = -1;
std::function<qint64()> g_wallClock;

}

namespace TestTimerSupply {

void setTimersAvailable(int count) { g_limit = count < 0 ? -1 : g_inUse + count; }

void setWallClock(std::function<qint64()> msSinceEpoch) { g_wallClock = std::move(msSinceEpoch); }

}

namespace TimerSupply {

bool take()
{
    if (g_limit >= 0 && g_inUse >= g_limit)
        return false;
    ++g_inUse;
    return true;
}

void release() { --g_inUse; }

qint64 wallClockMs()
{
    return g_wallClock ? g_wallClock() : WallClock::nowMs();
}

}
