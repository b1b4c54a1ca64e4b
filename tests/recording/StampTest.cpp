/*
 * Checks Stamp::take, which joins the short date, two spaces and the long time and cuts the result
 * at 255 characters. The table goes through RegionalSettings::fromKeys, while the two tests after
 * it set a format directly. Date and time are rendered apart, so a token in one format cannot show
 * the other's half of the moment.
 */
#include <recording/RegionalSettings.h>
#include <recording/Stamp.h>

#include <gtest/gtest.h>

namespace {

struct StampCase {
    const char* name;
    std::map<std::string, std::string> keys;
    DateTime now;
    // In DateHasNoTime the c inside the short date leads back to that same format and so takes
    // m/d/yy; it adds no time because this half is rendered at midnight. Hence 00:00 4/3/07 before
    // the two spaces.
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const StampCase& c) { return out << c.name; }

class StampTest : public testing::TestWithParam<StampCase> {};

TEST_P(StampTest, Take)
{
    const StampCase& c = GetParam();
    EXPECT_EQ(Stamp::take(c.now, RegionalSettings::fromKeys(c.keys)), c.expected);
}

const std::map<std::string, std::string> dayFirst24 = {
    {"sShortDate", "dd/MM/yyyy"}, {"sDate", "/"}, {"sTime", ":"}, {"iTime", "1"}, {"iTLZero", "1"}};

// Takes the map by value, so dayFirst24 keeps its entries and only the copy gets the new value.
std::map<std::string, std::string> with(std::map<std::string, std::string> keys, const std::string& key,
                                        const std::string& value)
{
    keys[key] = value;
    return keys;
}

const StampCase cases[] = {
    {"Morning", {}, {2007, 4, 3, 9, 5, 7, 0}, "4/3/07  9:05:07 am"},
    {"EveningHundredthsDropped", {}, {2007, 4, 3, 21, 5, 7, 99}, "4/3/07  9:05:07 pm"},
    {"AfterMidnight", {}, {2007, 4, 3, 0, 5, 7, 0}, "4/3/07  12:05:07 am"},
    {"AfterNoon", {}, {2007, 4, 3, 12, 5, 7, 0}, "4/3/07  12:05:07 pm"},
    {"DayFirstMorning", dayFirst24, {2007, 4, 3, 9, 5, 7, 0}, "03/04/2007  09:05:07"},
    {"DayFirstEvening", dayFirst24, {2007, 4, 3, 21, 5, 7, 99}, "03/04/2007  21:05:07"},
    {"DayFirstMidnight", dayFirst24, {2007, 4, 3, 0, 5, 7, 0}, "03/04/2007  00:05:07"},
    {"DayFirstNoon", dayFirst24, {2007, 4, 3, 12, 5, 7, 0}, "03/04/2007  12:05:07"},
    {"DotTimeSeparator", with(dayFirst24, "sTime", "."), {2007, 4, 3, 9, 5, 7, 0}, "03/04/2007  09.05.07"},
    {"TwentyFourNoZero", {{"iTime", "1"}, {"iTLZero", "0"}}, {2007, 4, 3, 21, 5, 7, 0}, "4/3/07  21:05:07"},
    {"TwelveWithZero", {{"iTime", "0"}, {"iTLZero", "1"}}, {2007, 4, 3, 21, 5, 7, 0}, "4/3/07  09:05:07 pm"},
    // The date is rendered at midnight, the time on the calendar's day zero.
    {"DateHasNoTime", {{"sShortDate", "d/m/yy hh:nn c"}}, {2007, 4, 3, 21, 5, 7, 0}, "3/4/07 00:00 4/3/07  9:05:07 pm"},
    {"EmptyShortDate", {{"sShortDate", ""}}, {2007, 4, 3, 21, 5, 7, 0}, "  9:05:07 pm"},
    {"LastSecondOfTheYear", {}, {2007, 12, 31, 23, 59, 59, 99}, "12/31/07  11:59:59 pm"},
};

INSTANTIATE_TEST_SUITE_P(Moments, StampTest, testing::ValuesIn(cases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(StampParts, TimeTextHasNoDate)
{
    RegionalSettings settings;
    // The date tokens show day zero, Saturday 30/12/1899, but hh still shows the real hour, 21.
    settings.longTimeFormat = "dddd d/m/yyyy hh";
    EXPECT_EQ(Stamp::take({2007, 4, 3, 21, 5, 7, 0}, settings), "4/3/07  Saturday 30/12/1899 21");
}

TEST(StampParts, CutAt255Characters)
{
    RegionalSettings settings;
    // Set directly, since fromKeys would cut it to 15 characters. The 254 dashes and the first of
    // the two spaces make 255, so the second space and the whole time are lost.
    settings.shortDateFormat = std::string(254, '-');
    EXPECT_EQ(Stamp::take({2007, 4, 3, 9, 5, 7, 0}, settings), std::string(254, '-') + " ");
}

}
