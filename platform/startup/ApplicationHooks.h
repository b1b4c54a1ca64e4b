#pragma once

#include <functional>

// What the program does at moments that only the application object sees.
struct ApplicationHooks {
    // Once the options are answered, before the application object is made.
    std::function<void()> beforeApplicationObject;
    // When the event loop has ended, before the main window goes.
    std::function<void(int exitCode)> loopEnded;
};
