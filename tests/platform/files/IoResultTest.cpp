/*
 * Checks that IoResult keeps the first recorded code until check() throws it, and that this clears
 * it.
 */
#include <files/IoResult.h>
#include <platform/Exception.h>

#include <gtest/gtest.h>

namespace {

TEST(IoResult, CheckRaisesThePendingCodeOnceWithItsMessage)
{
    EXPECT_NO_THROW(IoResult::check());
    IoResult::record(101);
    // Must not replace 101, the code already pending.
    IoResult::record(5);
    EXPECT_EQ(IoResult::pending(), 101);
    try {
        IoResult::check();
        FAIL() << "no exception";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.errorCode(), 101);
        EXPECT_EQ(error.message(), "Disk full");
    }
    EXPECT_EQ(IoResult::pending(), 0);
    EXPECT_NO_THROW(IoResult::check());
}

} // namespace
