#pragma once

#include <chrono>
#include <functional>

// How the file room lets the time pass while another process holds a lock
// that it needs. A program with an event loop lets the loop run meanwhile,
// so that its window answers and its clock goes on; until one says so, the
// thread sleeps.
namespace LockWait {

// Lets about this much time pass; false when the wait is to end at once,
// as the program is leaving.
using Pause = std::function<bool(std::chrono::milliseconds duration)>;

// Returns the pause it replaces.
Pause setPause(Pause pause);
[[nodiscard]] bool pause(std::chrono::milliseconds duration);

}
