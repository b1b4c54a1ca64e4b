/*
 * Runs PlatformChoice::platformFor() over a table of what the user asked for and which displays
 * exist. A platform list is expected just when nothing was asked and both displays are there.
 */
#include <startup/PlatformChoice.h>

#include <gtest/gtest.h>

namespace {

struct ChoiceCase {
    const char* name;
    QByteArray asked;
    bool x11;
    bool wayland;
    // Empty means that no choice is made, not that the user's is repeated: asking for "wayland"
    // expects an empty answer, not "wayland".
    QByteArray chosen;
};

void PrintTo(const ChoiceCase& row, std::ostream* out) { *out << row.name; }

class PlatformChoiceTable : public testing::TestWithParam<ChoiceCase> {};

TEST_P(PlatformChoiceTable, PrefersXWaylandAndLeavesTheUsersChoice)
{
    EXPECT_EQ(PlatformChoice::platformFor(GetParam().asked, GetParam().x11, GetParam().wayland), GetParam().chosen);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, PlatformChoiceTable, testing::Values(
    ChoiceCase{"waylandWithXWayland", {}, true, true, "xcb;wayland"},
    ChoiceCase{"waylandAlone", {}, false, true, {}},
    ChoiceCase{"x11Alone", {}, true, false, {}},
    ChoiceCase{"noDisplay", {}, false, false, {}},
    ChoiceCase{"userAskedWayland", "wayland", true, true, {}},
    ChoiceCase{"userAskedOffscreen", "offscreen", true, true, {}}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

}
