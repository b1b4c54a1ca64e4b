#pragma once

#include <map>
#include <string>

// Turns a C library locale's date and time formats (strftime style) into
// the intl keys that RegionalSettings reads.
namespace LocaleKeys {

// D_FMT, T_FMT, T_FMT_AMPM, AM_STR and PM_STR, as UTF-8.
struct LangInfo {
    std::string dateFormat, timeFormat, timeFormat12, am, pm;
};
std::map<std::string, std::string> fromLangInfo(const LangInfo& info);

}
