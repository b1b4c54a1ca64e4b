#pragma once

#include <string>
#include <string_view>

// Drive C stands for the user's home directory: "C:/voltrun.txt" and
// "C:\voltrun.txt" both name ~/voltrun.txt. Other paths pass unchanged.
namespace RecordingPath {

std::string map(std::string_view path);
// $HOME, or the password database's entry when HOME is unset or empty;
// empty when neither is known, which leaves the root directory.
std::string home();

}
