#pragma once

#include <map>
#include <string>

// The date and time settings, read once at start-up; texts are UTF-8.
struct RegionalSettings {
    std::string shortDateFormat = "m/d/yy";
    std::string longDateFormat = "mmmm d, yyyy";
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    std::string timeAMString = "am";
    std::string timePMString = "pm";
    std::string shortTimeFormat = "h:mm AMPM";
    std::string longTimeFormat = "h:mm:ss AMPM";

    // From the keys sShortDate, sLongDate, sDate, sTime, s1159, s2359,
    // iTLZero, iTime and iTimePrefix; a missing key keeps its default.
    static RegionalSettings fromKeys(const std::map<std::string, std::string>& intl);

    bool operator==(const RegionalSettings&) const = default;
};
