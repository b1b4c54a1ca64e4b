#pragma once

#include <chrono>

// Lets the event loop run for a while inside a handler, as a modal box
// does: the window answers, its timers tick and a stop signal is heard.
namespace EventLoopPause {

// False when the application is leaving, at once if it already was.
[[nodiscard]] bool run(std::chrono::milliseconds duration);

}
