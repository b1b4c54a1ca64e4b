/*
 * Keeps one replaceable callable for the whole process and sends each wait through it, starting
 * with a plain thread sleep.
 */
#include "LockWait.h"

#include <thread>
#include <utility>

namespace {

bool sleep(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
    return true;
}

LockWait::Pause& current()
{
    // Built on first use, so it is ready even for a call during static initialisation.
    static LockWait::Pause pause = sleep;
    return pause;
}

}

LockWait::Pause LockWait::setPause(Pause pause) { return std::exchange(current(), std::move(pause)); }

bool LockWait::pause(std::chrono::milliseconds duration) { return current()(duration); }
