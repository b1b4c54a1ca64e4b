/*
 * Checks SystemClock::now() against the C library's clock in time zones the tests set themselves.
 * TimeZone changes TZ for a scope, and readingWithin() pairs a reading with the second it was
 * taken in, so fields can be compared exactly.
 */
#include <clocks/SystemClock.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
    }
    ~TimeZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set, which differs from an empty TZ: the destructor then removes the
    // variable instead of setting it.
    std::optional<std::string> m_old;
};

// A clock reading with the seconds since the epoch that bracket it, taken
// again until both sides agree.
DateTime readingWithin(std::time_t& second)
{
    for (;;) {
        const std::time_t before = std::time(nullptr);
        const DateTime now = SystemClock::now();
        // If the second turned during the reading, it could belong to either side, so it is taken
        // again.
        if (std::time(nullptr) == before) {
            second = before;
            return now;
        }
    }
}

TEST(SystemClock, OneReadingOfTheLocalTime)
{
    // POSIX counts the offset westward, so -5:30 means five and a half hours ahead of UTC.
    const TimeZone zone("XST-5:30");
    std::time_t second = 0;
    const DateTime now = readingWithin(second);
    tm local{};
    localtime_r(&second, &local);
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_EQ(now.month, local.tm_mon + 1);
    EXPECT_EQ(now.day, local.tm_mday);
    EXPECT_EQ(now.hour, local.tm_hour);
    EXPECT_EQ(now.minute, local.tm_min);
    EXPECT_EQ(now.second, local.tm_sec);
    EXPECT_GE(now.hundredths, 0);
    EXPECT_LE(now.hundredths, 99);
}

TEST(SystemClock, FollowsTheTimeZone)
{
    std::time_t utcSecond = 0;
    // Differs from utcSecond so that the loop runs at least once.
    std::time_t shiftedSecond = 1;
    DateTime utc;
    DateTime shifted;
    // Repeats until both readings fall in the same second, which leaves the zone as their only
    // difference.
    while (utcSecond != shiftedSecond) {
        {
            const TimeZone zone("UTC0");
            utc = readingWithin(utcSecond);
        }
        const TimeZone zone("XST-5:30");
        shifted = readingWithin(shiftedSecond);
    }
    const int utcMinutes = utc.hour * 60 + utc.minute;
    const int shiftedMinutes = shifted.hour * 60 + shifted.minute;
    // Adding a day before the remainder covers a date change between the zones: 20:00 in UTC is
    // 01:30 shifted, and (90 - 1200 + 1440) % 1440 is 330.
    EXPECT_EQ((shiftedMinutes - utcMinutes + 24 * 60) % (24 * 60), 5 * 60 + 30);
    EXPECT_EQ(shifted.second, utc.second);
}

}
