#include "TimerSupply.h"

#include <chrono>

// The system sets no limit of its own before a timer starts: a start it
// refuses shows as a timer without an id.
namespace TimerSupply {

bool take() { return true; }

void release() {}

qint64 wallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}
