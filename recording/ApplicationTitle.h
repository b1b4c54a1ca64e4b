#pragma once

#include <string>
#include <string_view>

// The program file's name without directory and extension, its first
// character as it is and the rest in lower case.
namespace ApplicationTitle {

std::string fromProgramPath(std::string_view path);

}
