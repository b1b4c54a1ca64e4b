/*
 * Checks how the strftime patterns and am/pm texts of a locale become regional-settings keys, and
 * follows those keys on to a finished stamp. LocaleKeysTest compares the whole key map, so a
 * missing or an extra key fails a row as much as a wrong value. LocaleStampTest sends the same
 * kind of input through fromLangInfo, RegionalSettings::fromKeys and Stamp::take, which shows what
 * the keys amount to once they are cut and defaulted.
 */
#include <recording/LocaleKeys.h>
#include <recording/RegionalSettings.h>
#include <recording/Stamp.h>

#include <gtest/gtest.h>

namespace {

using Keys = std::map<std::string, std::string>;

struct LocaleCase {
    // Serves as the test name at the instantiation, where GoogleTest accepts only unique names of
    // letters, digits and underscores.
    const char* name;
    // Five strings in the order date pattern, time pattern, 12-hour time pattern, am text, pm
    // text. %r in the time pattern expands to the third one; when that is empty, as in
    // TwelveHourWithoutMarkers, the colon and the zero padding of %I:%M:%S still come out.
    LocaleKeys::LangInfo info;
    // A key is left out when the pattern does not settle it. %M:%S has no hour, so it gives sTime
    // but neither iTime nor iTLZero. A date without a year, such as %d de %m, gives no sLongDate,
    // since that text is picked by the order of day, month and year.
    Keys keys;
};

std::ostream& operator<<(std::ostream& out, const LocaleCase& c) { return out << c.name; }

// A date pattern with a month name, or one wider than 15 characters, is rewritten as numbers with
// one separator. The width counts M and d as two: yyyy -- M - d is 4 + 4 + 2 + 3 + 2 = 15 and
// stays, while one more dash makes 16 and gives yyyy/M/d. RegionalSettings::fromKeys keeps 15
// characters of sShortDate, so a longer text would lose its end.
class LocaleKeysTest : public testing::TestWithParam<LocaleCase> {};

// A month name carries no padding, so the rewritten month follows the day: %d brings MM, %e brings
// M. Neighbouring tokens of one letter alternate in case, because the formatter reads a run of
// identical characters as one token: %d%e%m%m becomes ddDMMmm, not dddMMMM.
TEST_P(LocaleKeysTest, FromLangInfo) { EXPECT_EQ(LocaleKeys::fromLangInfo(GetParam().info), GetParam().keys); }

// Most locales have no markers; they come out present and empty.
Keys noMarkers(Keys keys)
{
    // Both keys must be there though empty: RegionalSettings::fromKeys keeps its default am or pm
    // for a missing key, which would put English markers into a locale that has none.
    keys["s1159"] = "";
    keys["s2359"] = "";
    return keys;
}

// clang-format off
const LocaleCase cases[] = {
    {"Empty", {}, noMarkers({})},
    {"UnitedStates", {"%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM"},
     {{"sShortDate", "MM/dd/yyyy"}, {"sDate", "/"}, {"sLongDate", "mmmm d, yyyy"}, {"sTime", ":"},
      {"iTime", "0"}, {"iTLZero", "1"}, {"s1159", "AM"}, {"s2359", "PM"}}},
    {"Germany", {"%d.%m.%Y", "%T", "", "", ""},
     noMarkers({{"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}, {"sLongDate", "d mmmm yyyy"},
                {"sTime", ":"}, {"iTime", "1"}, {"iTLZero", "1"}})},
    {"Britain", {"%d/%m/%y", "%T", "%l:%M:%S %P", "am", "pm"},
     {{"sShortDate", "dd/MM/yy"}, {"sDate", "/"}, {"sLongDate", "d mmmm yyyy"}, {"sTime", ":"},
      {"iTime", "1"}, {"iTLZero", "1"}, {"s1159", "am"}, {"s2359", "pm"}}},
    {"Sweden", {"%Y-%m-%d", "%H:%M:%S", "", "", ""},
     noMarkers({{"sShortDate", "yyyy-MM-dd"}, {"sDate", "-"}, {"sLongDate", "yyyy mmmm d"},
                {"sTime", ":"}, {"iTime", "1"}, {"iTLZero", "1"}})},
    {"Finland", {"%d.%m.%Y", "%H.%M.%S", "", "", ""},
     noMarkers({{"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}, {"sLongDate", "d mmmm yyyy"},
                {"sTime", "."}, {"iTime", "1"}, {"iTLZero", "1"}})},
    {"Japan", {"%Y年%m月%d日", "%H時%M分%S秒", "%p%I時%M分%S秒", "午前", "午後"},
     {{"sShortDate", "yyyy年MM月dd日"}, {"sLongDate", "yyyy mmmm d"}, {"iTime", "1"},
      {"iTLZero", "1"}, {"s1159", "午前"}, {"s2359", "午後"}}},
    {"Composites", {"%F", "%R", "", "", ""},
     noMarkers({{"sShortDate", "yyyy-MM-dd"}, {"sDate", "-"}, {"sLongDate", "yyyy mmmm d"},
                {"sTime", ":"}, {"iTime", "1"}, {"iTLZero", "1"}})},
    {"CLocaleComposites", {"%D", "%X", "", "", ""},
     noMarkers({{"sShortDate", "MM/dd/yy"}, {"sDate", "/"}, {"sLongDate", "mmmm d, yyyy"},
                {"sTime", ":"}, {"iTime", "1"}, {"iTLZero", "1"}})},
    {"DateOfItself", {"%x", "", "", "", ""},
     noMarkers({{"sShortDate", "MM/dd/yy"}, {"sDate", "/"}, {"sLongDate", "mmmm d, yyyy"}})},
    {"UnpaddedFields", {"%e/%-m/%Y", "%-I:%M %p", "", "AM", "PM"},
     {{"sShortDate", "d/M/yyyy"}, {"sDate", "/"}, {"sLongDate", "d mmmm yyyy"}, {"sTime", ":"},
      {"iTime", "0"}, {"iTLZero", "0"}, {"s1159", "AM"}, {"s2359", "PM"}}},
    {"SpacePaddedHours", {"", "%k:%M", "", "", ""},
     noMarkers({{"sTime", ":"}, {"iTime", "1"}, {"iTLZero", "0"}})},
    {"TwelveHourUnpadded", {"", "%l:%M:%S", "", "a", "p"},
     {{"sTime", ":"}, {"iTime", "0"}, {"iTLZero", "0"}, {"s1159", "a"}, {"s2359", "p"}}},
    {"ZeroFlag", {"%0e", "%0k", "", "", ""},
     noMarkers({{"sShortDate", "dd"}, {"iTime", "1"}, {"iTLZero", "1"}})},
    {"LocaleTwelveHourFormat", {"", "%r", "%I.%M.%S %p", "a", "p"},
     {{"sTime", "."}, {"iTime", "0"}, {"iTLZero", "1"}, {"s1159", "a"}, {"s2359", "p"}}},
    // hy_AM: a 12-hour clock without markers would read 1 am and 1 pm alike.
    {"TwelveHourWithoutMarkers", {"%m/%d/%y", "%r", "", "", ""},
     noMarkers({{"sShortDate", "MM/dd/yy"}, {"sDate", "/"}, {"sLongDate", "mmmm d, yyyy"},
                {"sTime", ":"}, {"iTime", "1"}, {"iTLZero", "1"}})},
    {"TwelveHourMarkersAlike", {"", "%I:%M", "", "x", "x"},
     {{"sTime", ":"}, {"iTime", "1"}, {"iTLZero", "1"}, {"s1159", "x"}, {"s2359", "x"}}},
    {"Names", {"%a %d %b %Y", "", "", "", ""},
     noMarkers({{"sShortDate", "dd/MM/yyyy"}, {"sDate", "/"}, {"sLongDate", "d mmmm yyyy"}})},
    {"LongNames", {"%A, %B %e, %Y", "", "", "", ""},
     noMarkers({{"sShortDate", "M/d/yyyy"}, {"sDate", "/"}, {"sLongDate", "mmmm d, yyyy"}})},
    {"MonthNameAfterDot", {"%d. %b %Y", "", "", "", ""},
     noMarkers({{"sShortDate", "dd.MM.yyyy"}, {"sDate", "."}, {"sLongDate", "d mmmm yyyy"}})},
    {"WordsBetweenNumbers", {"%a, %Y.eko %bren %da", "", "", "", ""},
     noMarkers({{"sShortDate", "yyyy/MM/dd"}, {"sDate", "/"}, {"sLongDate", "yyyy mmmm d"}})},
    {"CenturyBeforeYear", {"%OC%Oy年%B%Od日", "", "", "", ""},
     noMarkers({{"sShortDate", "yyyy/MM/dd"}, {"sDate", "/"}, {"sLongDate", "yyyy mmmm d"}})},
    {"WeekdayAfter", {"%Y年%m月%d日 %A", "", "", "", ""},
     noMarkers({{"sShortDate", "yyyy年MM月dd日"}, {"sLongDate", "yyyy mmmm d"}})},
    {"WeekdayBefore", {"%a، %d-%m-%Y", "", "", "", ""},
     noMarkers({{"sShortDate", "dd-MM-yyyy"}, {"sDate", "-"}, {"sLongDate", "d mmmm yyyy"}})},
    // bo_CN: a year that comes first keeps four digits, else 26/12/23
    // would read as 26 December 2023.
    {"TooLongAsWritten", {"པསྱི་ལོ%yཟལ%mཚེས%d", "", "", "", ""},
     noMarkers({{"sShortDate", "yyyy/MM/dd"}, {"sDate", "/"}, {"sLongDate", "yyyy mmmm d"}})},
    {"TooLongYearLast", {"%d %b %y", "", "", "", ""},
     noMarkers({{"sShortDate", "dd/MM/yy"}, {"sDate", "/"}, {"sLongDate", "d mmmm yyyy"}})},
    // ne_NP writes its two-digit year first itself.
    {"YearFirstAsWritten", {"%y/%-m/%-d", "", "", "", ""},
     noMarkers({{"sShortDate", "yy/M/d"}, {"sDate", "/"}, {"sLongDate", "yyyy mmmm d"}})},
    // ta_IN: the marker before the time.
    {"MarkerFirst", {"", "%p %I:%M:%S %Z", "%p %I:%M:%S %Z", "காலை", "மாலை"},
     {{"sTime", ":"}, {"iTime", "0"}, {"iTLZero", "1"}, {"iTimePrefix", "1"},
      {"s1159", "காலை"}, {"s2359", "மாலை"}}},
    {"MarkerAfterTheHour", {"", "%I %p %M", "", "a", "p"},
     {{"iTime", "0"}, {"iTLZero", "1"}, {"s1159", "a"}, {"s2359", "p"}}},
    // One-letter tokens count twice: "2026 -- 12 - 22" fits, "2026 -- 12 -- 22" would not.
    {"FifteenWide", {"%Y -- %-m - %-d", "", "", "", ""},
     noMarkers({{"sShortDate", "yyyy -- M - d"}, {"sDate", "-"}, {"sLongDate", "yyyy mmmm d"}})},
    {"SixteenWide", {"%Y -- %-m -- %-d", "", "", "", ""},
     noMarkers({{"sShortDate", "yyyy/M/d"}, {"sDate", "/"}, {"sLongDate", "yyyy mmmm d"}})},
    {"LiteralWordsQuoted", {"%d de %m", "", "", "", ""}, noMarkers({{"sShortDate", "dd 'de' MM"}})},
    {"QuotesEscaped", {"%d'%m\"%y", "", "", "", ""},
     noMarkers({{"sShortDate", "dd\"'\"MM'\"'yy"}, {"sLongDate", "d mmmm yyyy"}})},
    {"SlashQuotedUnderOtherSeparator", {"%d.%m/%y:", "", "", "", ""},
     noMarkers({{"sShortDate", "dd.MM'/'yy':'"}, {"sDate", "."}, {"sLongDate", "d mmmm yyyy"}})},
    {"AdjacentSameLetterTokens", {"%d%e%m%m", "", "", "", ""}, noMarkers({{"sShortDate", "ddDMMmm"}})},
    {"Modifiers", {"%Ey/%Om/%Od", "%OH:%OM", "", "", ""},
     noMarkers({{"sShortDate", "yy/MM/dd"}, {"sDate", "/"}, {"sLongDate", "yyyy mmmm d"},
                {"sTime", ":"}, {"iTime", "1"}, {"iTLZero", "1"}})},
    {"UnknownAndStrayPercents", {"%j%d%%%", "%M:%S", "", "", ""},
     noMarkers({{"sShortDate", "dd%%"}, {"sDate", "%"}, {"sTime", ":"}})},
    {"MarkersOnly", {"", "", "", "vorm.", ""}, {{"s1159", "vorm."}, {"s2359", ""}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Locales, LocaleKeysTest, testing::ValuesIn(cases),
                         [](const auto& row) { return std::string(row.param.name); });

struct RoundTripCase {
    const char* name;
    // Not all of a pattern survives. Japan's 時, 分 and 秒 yield no sTime, so the default colon
    // appears, and Armenia's %r without markers turns into the 24-hour clock, giving 21:05:07.
    LocaleKeys::LangInfo info;
    std::string stamp;
};

std::ostream& operator<<(std::ostream& out, const RoundTripCase& c) { return out << c.name; }

class LocaleStampTest : public testing::TestWithParam<RoundTripCase> {};

// What a locale's formats give as a stamp on 3 April 2007 at 21:05:07.
TEST_P(LocaleStampTest, StampReadsAsTheLocaleWrites)
{
    // The keys have to survive the formatter too: in TokensSideBySide the short date ddDMMmm
    // renders as 03, 3, 04 and 04, run together as 0330404.
    const auto settings = RegionalSettings::fromKeys(LocaleKeys::fromLangInfo(GetParam().info));
    // At 21:05:07 the two clocks differ, and the 99 hundredths must not move the seconds. Hour 21
    // has two digits anyway, so a missing leading zero shows only on the 12-hour clock, as in
    // 9:05:07 p.
    EXPECT_EQ(Stamp::take({2007, 4, 3, 21, 5, 7, 99}, settings), GetParam().stamp);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Locales, LocaleStampTest,
    testing::Values(
        RoundTripCase{"UnitedStates", {"%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM"}, "04/03/2007  09:05:07 PM"},
        RoundTripCase{"Germany", {"%d.%m.%Y", "%T", "", "", ""}, "03.04.2007  21:05:07"},
        RoundTripCase{"Finland", {"%d.%m.%Y", "%H.%M.%S", "", "", ""}, "03.04.2007  21.05.07"},
        RoundTripCase{"Britain", {"%d/%m/%y", "%T", "%l:%M:%S %P", "am", "pm"}, "03/04/07  21:05:07"},
        RoundTripCase{"Unpadded", {"%e/%m/%y", "%k:%M:%S", "", "", ""}, "3/04/07  21:05:07"},
        RoundTripCase{"Japan", {"%Y年%m月%d日", "%H時%M分%S秒", "", "午前", "午後"}, "2007年04月03日  21:05:07"},
        RoundTripCase{"TokensSideBySide", {"%d%e%m%m", "%l:%M %p", "", "a", "p"}, "0330404  9:05:07 p"},
        RoundTripCase{"HongKong", {"%A, %B %d, %Y", "%I:%M:%S %p %Z", "", "AM", "PM"}, "04/03/2007  09:05:07 PM"},
        RoundTripCase{"Malta", {"%A, %d ta %b, %Y", "%I:%M:%S %p", "", "AM", "PM"}, "03/04/2007  09:05:07 PM"},
        RoundTripCase{"Armenia", {"%m/%d/%y", "%r", "", "", ""}, "04/03/07  21:05:07"},
        RoundTripCase{"Tamil", {"%-d/%-m/%y", "%p %I:%M:%S %Z", "", "காலை", "மாலை"}, "3/4/07  மாலை 09:05:07"},
        RoundTripCase{"Telugu", {"%d-%m-%y", "%p%I.%M.%S %Z", "", "ఉ.", "సా."}, "03-04-07  సా. 09.05.07"},
        RoundTripCase{"HongKongChinese", {"%Y年%m月%d日 %A", "%p %I時%M分%S秒 %Z", "", "上午", "下午"},
                      "2007年04月03日  下午 09:05:07"},
        RoundTripCase{"Tibet", {"པསྱི་ལོ%yཟལ%mཚེས%d", "ཆུ་ཚོད%Hཀསར་མ%Mཀསར་ཆ%S", "", "ངས་ཆ", "ཕྱི་ཆ"},
                      "2007/04/03  21:05:07"}));
// clang-format on

}
