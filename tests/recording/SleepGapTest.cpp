/*
 * Checks SleepGap, which keeps a mark of the time spent asleep and reports a sleep once a later
 * reading has grown by at least 1000, one second in milliseconds. From a mark of 5000, 5999 is a
 * gain of 999 and does not count, while 6000 does. A reading below the mark counts as no sleep.
 * The mark is set first, since sleptSince measures against it.
 */
#include <recording/SleepGap.h>

#include <gtest/gtest.h>

namespace {

struct GapCase {
    const char* name;
    std::int64_t mark;
    std::int64_t reading;
    bool slept;
};

void PrintTo(const GapCase& row, std::ostream* out) { *out << row.name; }

class SleepGapTest : public testing::TestWithParam<GapCase> {};

TEST_P(SleepGapTest, TellsASleepFromTheTimeAsleepGained)
{
    SleepGap gap;
    gap.mark(GetParam().mark);
    EXPECT_EQ(gap.sleptSince(GetParam().reading), GetParam().slept);
}

INSTANTIATE_TEST_SUITE_P(Table, SleepGapTest,
                         testing::Values(GapCase{"NoGain", 5000, 5000, false},
                                         // The readings of the two clocks lie a moment apart; a pause between
                                         // them makes the time asleep look a little smaller, never larger.
                                         GapCase{"ReadingJustBelowTheMark", 5000, 4997, false},
                                         GapCase{"LessThanASecond", 5000, 5999, false},
                                         GapCase{"OneSecond", 5000, 6000, true},
                                         GapCase{"ASuspendOfTwoMinutes", 0, 120'000, true},
                                         GapCase{"AHibernationOfADay", 42, 86'400'042, true}),
                         [](const testing::TestParamInfo<GapCase>& row) { return std::string(row.param.name); });

}
