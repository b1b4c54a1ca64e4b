/*
 * Pins down how a program path turns into a title. The name after the last forward slash is cut at
 * its first dot, its first character keeps its case and the later ones become lowercase, so
 * A.B.EXE gives A and éTÉ gives été. A backslash is no separator. Lowercasing reaches Latin
 * letters such as É and Œ but leaves × and Greek letters alone, and broken UTF-8 passes through
 * unchanged.
 */
#include <recording/ApplicationTitle.h>

#include <gtest/gtest.h>

namespace {

struct TitleCase {
    const char* path;
    const char* title;
};

std::ostream& operator<<(std::ostream& out, const TitleCase& c) { return out << c.path; }

class ApplicationTitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitleTest, FromProgramPath)
{
    EXPECT_EQ(ApplicationTitle::fromProgramPath(GetParam().path), GetParam().title);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Paths, ApplicationTitleTest,
    testing::Values(TitleCase{"/usr/bin/voltrun", "voltrun"},
                    TitleCase{"C:/TOOLS/VOLTRUN.EXE", "Voltrun"},
                    TitleCase{"BATT.EXE", "Batt"},
                    TitleCase{"A.B.EXE", "A"},
                    TitleCase{"/home/u/my.dir/Tool", "Tool"},
                    TitleCase{"C:\\TOOLS\\VOLTRUN.EXE", "C:\\tools\\voltrun"},
                    TitleCase{"/opt/ÉTÉ.bin", "Été"},
                    TitleCase{"/opt/éTÉ", "été"},
                    TitleCase{"/opt/XÀÖØÞ×ß", "Xàöøþ×ß"},
                    TitleCase{"/opt/XŒŠŽŸ", "Xœšžÿ"},
                    TitleCase{"/opt/XΑΒ€1_", "XΑΒ€1_"},
                    TitleCase{"/opt/A\xC3", "A\xC3"},
                    TitleCase{"/opt/\xE9TE", "\xE9te"},
                    TitleCase{"/opt/.hidden", ""},
                    TitleCase{"/opt/", ""},
                    TitleCase{"", ""}));
// clang-format on

}
