#pragma once

#include <functional>

// What the program does at moments that only the application object sees.
struct ApplicationHooks {
    // Once the options are answered, before the application object is made.
    std::function<void()> beforeApplicationObject;
};
