#pragma once

#include <platform/Exception.h>

#include <string>

// The message of the EComponentError that action raises, or a note that it
// raised none.
template <typename Action>
std::string componentErrorOf(Action action)
{
    try {
        action();
    } catch (const EComponentError& error) {
        return error.message();
    }
    return "(no EComponentError)";
}
