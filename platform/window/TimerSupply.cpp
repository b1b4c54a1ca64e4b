#include "TimerSupply.h"

#include "WallClock.h"

// The system sets no limit of its own before a timer starts: a start it
// refuses shows as a timer without an id.
namespace TimerSupply {

bool take() { return true; }

void release() {}

qint64 wallClockMs() { return WallClock::nowMs(); }

}
