/*
 * Renders fixed moments through a table of format strings and compares the text. Each row starts
 * from default RegionalSettings, which its tweak may change. The rows go from plain tokens to
 * those whose meaning depends on their neighbours, then to formats that expand other formats taken
 * from the settings, and last to the length limit.
 */
#include <recording/DateTimeFormatter.h>
#include <recording/RegionalSettings.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Every moment built here falls on Tuesday 3 April 2007. Day 3, month 4 and the usual minute 5
// differ, so a token read as the wrong field shows in the result: m gives 5 in "h m" but 4 in "h x
// m".
DateTime at(int hour, int minute, int second, int hundredths = 0)
{
    return {2007, 4, 3, hour, minute, second, hundredths};
}

using Tweak = std::function<void(RegionalSettings&)>;

struct FormatCase {
    const char* name;
    // Context decides the clock of an hour token. In "h h a" at 21:05 the first h meets another h
    // before the a and gives 21, while the second reaches the a and gives 9; the a itself stays as
    // literal text.
    std::string format;
    DateTime value;
    // Holds at most 255 characters, counted as characters and not bytes. 253 dashes before dddd
    // leave room for two letters of Tuesday, hence Tu; an é followed by 254 q is kept whole
    // although it takes 256 bytes in UTF-8.
    std::string expected;
    Tweak tweak = {};
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) { return out << c.name; }

class DateTimeFormatterTest : public testing::TestWithParam<FormatCase> {};

TEST_P(DateTimeFormatterTest, Renders)
{
    const FormatCase& c = GetParam();
    RegionalSettings settings;
    // An empty std::function tests false, and calling one would throw std::bad_function_call, so
    // rows without a tweak run on the defaults.
    if (c.tweak)
        c.tweak(settings);
    EXPECT_EQ(DateTimeFormatter::format(c.format, c.value, settings), c.expected);
}

// These two must stand above cases, which copies them while it is initialised: objects at
// namespace scope in one source file are initialised in the order of their definitions.
const DateTime morning = at(9, 5, 7);
// Hour 21 separates the clocks, 21 against 9 pm, and the 99 hundredths check that the second is
// not rounded up to 8.
const DateTime evening = at(21, 5, 7, 99);

// clang-format off
const FormatCase cases[] = {
    // The default formats at the four moments of the day.
    {"DefaultDate", "m/d/yy", morning, "4/3/07"},
    {"DefaultTimeMorning", "h:mm:ss AMPM", morning, "9:05:07 am"},
    {"DefaultTimeEvening", "h:mm:ss AMPM", evening, "9:05:07 pm"},
    {"DefaultTimeAfterMidnight", "h:mm:ss AMPM", at(0, 5, 7), "12:05:07 am"},
    {"DefaultTimeAfterNoon", "h:mm:ss AMPM", at(12, 5, 7), "12:05:07 pm"},
    {"LeadingZeroEvening", "hh:mm:ss AMPM", evening, "09:05:07 pm"},
    {"TwentyFourHour", "hh:mm:ss", at(0, 5, 7), "00:05:07"},
    {"TwentyFourHourNoZero", "h:mm:ss", evening, "21:05:07"},
    {"DayFirst", "dd/MM/yyyy", morning, "03/04/2007"},
    {"NewYear", "m/d/yy", {2000, 1, 1, 0, 0, 0, 0}, "1/1/00"},
    {"Christmas", "m/d/yy", {2007, 12, 25, 0, 0, 0, 0}, "12/25/07"},
    // Tokens by count; letters of either case.
    {"DayNames", "ddd dddd DDDD", morning, "Tue Tuesday Tuesday"},
    {"MonthNames", "mmm mmmm MMMMMMM", morning, "Apr April April"},
    {"Years", "y yy yyy yyyy", morning, "07 07 2007 2007"},
    {"YearOfFewDigits", "yy yyyy", {5, 1, 1, 0, 0, 0, 0}, "05 0005"},
    {"LongRunsOfTimeLetters", "hhh:nnn:sss", morning, "09:05:07"},
    {"UnpaddedTime", "h:n:s", morning, "9:5:7"},
    {"RunsOfIdenticalCharactersOnly", "dD/Dd mM", morning, "33/33 44"},
    {"WeekdayOfCalendarStart", "dddd", {1899, 12, 30, 0, 0, 0, 0}, "Saturday"},
    {"WeekdayInLeapYear", "ddd", {2000, 2, 29, 0, 0, 0, 0}, "Tue"},
    // m is minutes only right after an hour token.
    {"MonthWithoutHour", "mm:ss", morning, "04:07"},
    {"MinutesAfterHour", "h m", morning, "9 5"},
    {"MinutesAcrossQuotedText", "h' 'mmmm", morning, "9 05"},
    {"MinutesAcrossNonAscii", "h é m", morning, "9 é 5"},
    {"OtherLetterEndsHour", "h x m", morning, "9 x 4"},
    {"MinuteTokenIsNotHour", "h:n:m", morning, "9:5:4"},
    {"AmPmEndsHour", "h AMPM m", morning, "9 am 4"},
    // 12-hour when an "a" follows before the next "h".
    {"LaterAIsTwelveHour", "h b a", evening, "9 b a"},
    {"NextHourFirst", "h h a", evening, "21 9 a"},
    {"QuotedAIgnored", "h 'a'", evening, "21 a"},
    {"TwelveAtMidnight", "hh a", at(0, 0, 0), "12 a"},
    {"TwelveAtNoon", "h a", at(12, 0, 0), "12 a"},
    {"UnclosedQuoteEndsLookAhead", "h 'a", evening, "21 a"},
    // Or when a marker stands before it, since the last hour token.
    {"MarkerBeforeIsTwelveHour", "AMPM h:mm:ss", evening, "pm 9:05:07"},
    {"MarkerBeforeAtMidnight", "AMPM hh:mm", at(0, 5, 7), "am 12:05"},
    {"AmPmBeforeIsTwelveHour", "AM/PM hh", evening, "PM 09"},
    {"MarkerBeforeOnlyTheNextHour", "ampm h h", evening, "pm 9 21"},
    {"LoneABeforeIsNoMarker", "a h", evening, "a 21"},
    // Markers.
    {"AmPmAsWritten", "aM/pM Am/Pm", morning, "aM Am"},
    {"AmPmAfterNoon", "aM/pM Am/Pm", evening, "pM Pm"},
    {"AOrP", "a/p A/P", morning, "a A"},
    {"AOrPAfterNoon", "a/p A/P", evening, "p P"},
    {"LetterAfterAOrPIsMonth", "A/PM", morning, "A4"},
    {"AmPmMarkersAnyCase", "ampm AmPm", evening, "nachm. nachm.",
     [](RegionalSettings& s) { s.timePMString = "nachm."; }},
    {"EmptyMarker", "h AMPM", morning, "9 ", [](RegionalSettings& s) { s.timeAMString = ""; }},
    {"LoneA", "ab a", morning, "ab a"},
    // Separators, quotes and other characters.
    {"DateSeparator", "d/m", morning, "3.4", [](RegionalSettings& s) { s.dateSeparator = "."; }},
    {"TimeSeparator", "h:nn", morning, "9·05", [](RegionalSettings& s) { s.timeSeparator = "·"; }},
    {"Quotes", "'d/' \"m:\" 'x\"y'", morning, "d/ m: x\"y"},
    {"EmptyQuotes", "d''\"\"m", morning, "34"},
    {"UnclosedQuote", "d 'h:mm", morning, "3 h:mm"},
    {"OtherCharacters", "[d] #-+ %", morning, "[3] #-+ %"},
    // Nested formats.
    {"ShortTime", "t", evening, "9:05 pm"},
    {"LongTime", "tt", evening, "9:05:07 pm"},
    {"ShortDate", "ddddd", morning, "4/3/07"},
    {"LongDate", "dddddd", morning, "April 3, 2007"},
    {"LongDateLongRun", "ddddddddd", morning, "April 3, 2007"},
    {"DateAndTime", "c", morning, "4/3/07 9:05:07 am"},
    {"DateAndTimeRun", "cc", morning, "4/3/07 9:05:07 am"},
    {"DateAtMidnight", "c", at(0, 0, 0, 50), "4/3/07"},
    {"DateAtOneSecond", "c", at(0, 0, 1), "4/3/07 12:00:01 am"},
    {"EmptyFormatIsC", "", morning, "4/3/07 9:05:07 am"},
    {"EmptyNestedFormat", "[ddddd]", morning, "[]", [](RegionalSettings& s) { s.shortDateFormat = ""; }},
    {"NestedKeepsOwnHourContext", "h tm", morning, "9 9:05 am4"},
    // Formats that lead back to themselves end with the default there.
    {"ShortDateOfItself", "ddddd", morning, "4/3/07",
     [](RegionalSettings& s) { s.shortDateFormat = "ddddd"; }},
    {"ShortDateOfItselfAndText", "<ddddd>", morning, "<4/3/07>",
     [](RegionalSettings& s) { s.shortDateFormat = "<ddddd>"; }},
    {"LongDateThroughC", "dddddd", morning, "4/3/07 9:05:07 am",
     [](RegionalSettings& s) {
         // c renders the short date, whose format here equals the outer text dddddd that is
         // already being rendered. The short date therefore falls back to its default, m/d/yy, and
         // gives 4/3/07.
         s.shortDateFormat = "dddddd";
         s.longDateFormat = "c";
     }},
    {"LongDateThroughCFromOutside", "[dddddd]", morning, "[April 3, 2007 9:05:07 am]",
     [](RegionalSettings& s) {
         // With brackets the outer text no longer equals the short date format, so the chain gets
         // one step further, to the long date inside c, whose default gives April 3, 2007.
         s.shortDateFormat = "dddddd";
         s.longDateFormat = "c";
     }},
    {"LongTimeOfItself", "tt", morning, "9:05:07 am",
     [](RegionalSettings& s) { s.longTimeFormat = "tt"; }},
    {"EveryFormatNested", "c", morning, "9:05 am 4/3/07 9:05:07 am",
     [](RegionalSettings& s) {
         // The outer c expands to the short date, then the long time. Inside the short date, t
         // leads back to c and takes the short time default, 9:05 am; dddddd leads through ddddd
         // back to the short date and takes 4/3/07. The long time tt then ends in its own default.
         s.shortDateFormat = "t dddddd";
         s.longDateFormat = "ddddd";
         s.shortTimeFormat = "c";
         s.longTimeFormat = "tt";
     }},
    // The result stops at 255 characters.
    {"LongLiteralCut", std::string(300, 'x'), morning, std::string(255, 'x')},
    {"CutInsideToken", std::string(253, '-') + "dddd", morning, std::string(253, '-') + "Tu"},
    {"CutCountsCharacters", std::string(300, 'q').replace(0, 2, "é"), morning,
     "é" + std::string(254, 'q')},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Tokens, DateTimeFormatterTest, testing::ValuesIn(cases),
                         [](const auto& row) { return std::string(row.param.name); });

}
