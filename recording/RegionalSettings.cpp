/*
 * Builds the settings from string keys, starting from the struct's defaults and replacing a field
 * only where its key gives a usable value. The two time formats are not read but put together from
 * three flags, and an absent flag counts as zero, so an empty map yields exactly the defaults.
 */
#include "RegionalSettings.h"

#include "Utf8Text.h"

#include <cctype>
#include <optional>

namespace {

using Keys = std::map<std::string, std::string>;

std::optional<std::string> valueOf(const Keys& intl, const std::string& key)
{
    const auto it = intl.find(key);
    if (it == intl.end())
        return std::nullopt;
    return it->second;
}

// A key that is present but empty does clear the setting, so a locale can have no AM or PM text.
void takeText(const Keys& intl, const std::string& key, std::size_t characters, std::string& setting)
{
    if (const auto value = valueOf(intl, key))
        setting = Utf8Text::cut(*value, characters);
}

// Unlike takeText, an empty value keeps the default, so a separator is never cleared; of a longer
// one only the first character is taken.
void takeSeparator(const Keys& intl, const std::string& key, std::string& setting)
{
    const auto value = valueOf(intl, key);
    if (value && !value->empty())
        setting = Utf8Text::cut(*value, 1);
}

// As a profile integer is read: the leading digits after blanks and a
// sign; no digits reads as 0. Only zero or not matters here.
bool nonZero(const Keys& intl, const std::string& key)
{
    const auto value = valueOf(intl, key);
    if (!value)
        return false;
    std::size_t i = 0;
    while (i < value->size() && ((*value)[i] == ' ' || (*value)[i] == '\t'))
        ++i;
    if (i < value->size() && ((*value)[i] == '-' || (*value)[i] == '+'))
        ++i;
    // Stops at the first non-digit: "-01" is true at its 1, while "x1" and "0x1" are false.
    for (; i < value->size() && std::isdigit(static_cast<unsigned char>((*value)[i])); ++i) {
        if ((*value)[i] != '0')
            return true;
    }
    return false;
}

}

RegionalSettings RegionalSettings::fromKeys(const Keys& intl)
{
    RegionalSettings settings;
    takeText(intl, "sShortDate", 15, settings.shortDateFormat);
    takeText(intl, "sLongDate", 31, settings.longDateFormat);
    takeSeparator(intl, "sDate", settings.dateSeparator);
    takeSeparator(intl, "sTime", settings.timeSeparator);
    takeText(intl, "s1159", 7, settings.timeAMString);
    takeText(intl, "s2359", 7, settings.timePMString);

    const std::string hourPart = nonZero(intl, "iTLZero") ? "hh" : "h";
    // Zero or a missing iTime means the 12-hour clock. With iTime "1" there is no marker and
    // iTimePrefix has no effect.
    const bool twelveHour = !nonZero(intl, "iTime");
    // iTimePrefix, as later versions of Windows name it: the marker
    // before the time (ta_IN, zh_HK).
    const bool markerFirst = twelveHour && nonZero(intl, "iTimePrefix");
    const std::string before = markerFirst ? "AMPM " : "";
    const std::string after = twelveHour && !markerFirst ? " AMPM" : "";
    // With iTLZero "1", iTime "0" and iTimePrefix "1" this gives "AMPM hh:mm"; without iTimePrefix
    // it gives "hh:mm AMPM".
    settings.shortTimeFormat = before + hourPart + ":mm" + after;
    settings.longTimeFormat = before + hourPart + ":mm:ss" + after;
    return settings;
}
