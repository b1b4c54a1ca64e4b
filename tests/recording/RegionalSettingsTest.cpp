/*
 * Checks how RegionalSettings::fromKeys builds settings from a map of text keys. Each row gives
 * its keys and the change it expects from a default object, so the fields a row leaves alone are
 * checked to have kept their defaults. Long texts are cut, separators shrink to one character, and
 * the time formats are put together from the numeric keys.
 */
#include <recording/RegionalSettings.h>

#include <gtest/gtest.h>

#include <functional>

// Stays outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup, in the namespace of RegionalSettings.
void PrintTo(const RegionalSettings& s, std::ostream* out)
{
    *out << '{' << s.shortDateFormat << " | " << s.longDateFormat << " | " << s.dateSeparator << " | "
         << s.timeSeparator << " | " << s.timeAMString << " | " << s.timePMString << " | " << s.shortTimeFormat << " | "
         << s.longTimeFormat << '}';
}

namespace {

using Keys = std::map<std::string, std::string>;

struct KeysCase {
    const char* name;
    // Numbers are read from the front of the text: " 2" and "-1" count as set, "1x" is 1, and "x1"
    // or an empty text is 0. iTime 0 or absent means the 12-hour clock.
    Keys keys;
    std::function<void(RegionalSettings&)> expectedChange;
};

std::ostream& operator<<(std::ostream& out, const KeysCase& c) { return out << c.name; }

class RegionalSettingsTest : public testing::TestWithParam<KeysCase> {};

TEST_P(RegionalSettingsTest, FromKeys)
{
    RegionalSettings expected;
    if (GetParam().expectedChange)
        GetParam().expectedChange(expected);
    EXPECT_EQ(RegionalSettings::fromKeys(GetParam().keys), expected);
}

// amPm brings its own leading space, so an empty one leaves no space at the end: "hh" with ""
// gives hh:mm and hh:mm:ss.
void times(RegionalSettings& s, const std::string& hour, const std::string& amPm)
{
    s.shortTimeFormat = hour + ":mm" + amPm;
    s.longTimeFormat = hour + ":mm:ss" + amPm;
}

// clang-format off
const KeysCase cases[] = {
    {"NoKeysGivesTheDefaults", {},
     [](RegionalSettings& s) {
         // Spells out all eight fields, since comparing one default object with another would pass
         // whatever the defaults were.
         s = {"m/d/yy", "mmmm d, yyyy", "/", ":", "am", "pm", "h:mm AMPM", "h:mm:ss AMPM"};
     }},
    {"DayFirstTwentyFourHour",
     {{"sShortDate", "dd/MM/yyyy"}, {"sDate", "/"}, {"sTime", ":"}, {"iTime", "1"}, {"iTLZero", "1"}},
     [](RegionalSettings& s) {
         s.shortDateFormat = "dd/MM/yyyy";
         times(s, "hh", "");
     }},
    {"TwentyFourHourNoZero", {{"iTime", "1"}, {"iTLZero", "0"}},
     [](RegionalSettings& s) { times(s, "h", ""); }},
    {"TwelveHourWithZero", {{"iTime", "0"}, {"iTLZero", "1"}},
     [](RegionalSettings& s) { times(s, "hh", " AMPM"); }},
    {"AnyNonZeroCounts", {{"iTime", " 2"}, {"iTLZero", "-1"}},
     [](RegionalSettings& s) { times(s, "hh", ""); }},
    {"MarkerFirst", {{"iTimePrefix", "1"}, {"iTLZero", "1"}},
     [](RegionalSettings& s) {
         s.shortTimeFormat = "AMPM hh:mm";
         s.longTimeFormat = "AMPM hh:mm:ss";
     }},
    {"MarkerFirstWithoutMarkersIsNothing", {{"iTimePrefix", "1"}, {"iTime", "1"}},
     [](RegionalSettings& s) { times(s, "h", ""); }},
    {"MarkerAfterByZero", {{"iTimePrefix", "0"}}, {}},
    {"ZerosAndNonNumbersReadAsZero", {{"iTime", "00"}, {"iTLZero", "x1"}}, {}},
    {"TrailingTextIgnored", {{"iTime", "1x"}, {"iTLZero", ""}},
     [](RegionalSettings& s) { times(s, "h", ""); }},
    {"TextsCut",
     {{"sShortDate", "dd/MM/yyyy dddd mmm"},
      {"sLongDate", "dddd, d mmmm yyyy 'at' c (local time)"},
      {"s1159", "vormittags"},
      {"s2359", "nachmittags"}},
     [](RegionalSettings& s) {
         // The short date keeps 15 characters, the long date 31, which ends it right after (local,
         // and each marker 7.
         s.shortDateFormat = "dd/MM/yyyy dddd";
         s.longDateFormat = "dddd, d mmmm yyyy 'at' c (local";
         s.timeAMString = "vormitt";
         s.timePMString = "nachmit";
     }},
    {"CutsCountCharacters", {{"sShortDate", std::string(20, 'y')},
                             {"s1159", "午前午前午前午前"}},
     [](RegionalSettings& s) {
         s.shortDateFormat = std::string(15, 'y');
         s.timeAMString = "午前午前午前午";
     }},
    {"MultiByteCutKeepsWholeCharacters", {{"sShortDate", "éééééééééééééééééé"}},
     [](RegionalSettings& s) { s.shortDateFormat = "ééééééééééééééé"; }},
    {"SeparatorsTakeFirstCharacter", {{"sDate", ".-"}, {"sTime", "·:"}},
     [](RegionalSettings& s) {
         // The middle dot below takes two bytes in UTF-8, so the first character is not the same
         // as the first byte.
         s.dateSeparator = ".";
         s.timeSeparator = "·";
     }},
    {"EmptySeparatorsKeepDefaults", {{"sDate", ""}, {"sTime", ""}}, {}},
    {"EmptyTextsStayEmpty", {{"sShortDate", ""}, {"sLongDate", ""}, {"s1159", ""}, {"s2359", ""}},
     [](RegionalSettings& s) {
         // An empty text replaces the default, unlike an empty separator, which leaves it in
         // place.
         s.shortDateFormat = "";
         s.longDateFormat = "";
         s.timeAMString = "";
         s.timePMString = "";
     }},
    {"UnknownKeysIgnored", {{"sCountry", "Italia"}, {"sshortdate", "yyyy"}}, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Keys, RegionalSettingsTest, testing::ValuesIn(cases),
                         [](const auto& row) { return std::string(row.param.name); });

}
