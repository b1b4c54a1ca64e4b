#pragma once

#include <map>
#include <string>

// The intl keys of the user's locale for dates and times (LC_ALL, then
// LC_TIME, then LANG). The C locale, or one that is not installed, gives
// none, so every setting keeps its default.
namespace LocaleSettingsReader {

std::map<std::string, std::string> read();

}
