#include "WallClock.h"

#include <chrono>

// The clock the stamps show: steady_clock's seconds, which count from
// boot, turn at other instants, and the clock would turn late.
qint64 WallClock::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
