#pragma once

#include <cstdio>
#include <string_view>

// Every line the program writes to stderr goes through here, so that each
// starts with the program's name. Nobody may be reading: a write that fails
// is dropped.
namespace StandardError {

inline void writeLine(std::string_view text)
{
    std::fprintf(stderr, "voltrun: %.*s\n", int(text.size()), text.data());
    std::fflush(stderr);
}

}
