/*
 * Checks the text of one recording line. firstPart adds a space to the start stamp and cuts the
 * result at 255 characters; bytes appends the clock text, cut at 255 on its own, and then CR LF.
 * One row checks both, because bytes must begin with what firstPart returns.
 */
#include <recording/RecordingLine.h>

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char* name;
    std::string startStamp;
    std::string clockText;
    std::string firstPart;
    std::string bytes;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

class RecordingLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(RecordingLineTest, Parts)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(RecordingLine::firstPart(c.startStamp), c.firstPart);
    EXPECT_EQ(RecordingLine::bytes(c.startStamp, c.clockText), c.bytes);
}

std::string repeat(const std::string& text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// This is 255 characters but 510 bytes in UTF-8, so a cut that counted bytes would shorten it.
const std::string e255 = repeat("é", 255);
// One character short of the limit: the added space is the 255th and stays, whereas after x255 it
// is the 256th and is lost.
const std::string x254(254, 'x');
const std::string x255(255, 'x');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Lines, RecordingLineTest,
    testing::Values(
        LineCase{"TwoStamps", "03/04/2007  21:15:04", "03/04/2007  21:45:04", "03/04/2007  21:15:04 ",
                 "03/04/2007  21:15:04 03/04/2007  21:45:04\r\n"},
        LineCase{"Empty", "", "", " ", " \r\n"},
        LineCase{"StartOf254KeepsSpace", x254, "c", x254 + " ", x254 + " c\r\n"},
        LineCase{"StartOf255LosesSpace", x255, "c", x255, x255 + "c\r\n"},
        LineCase{"LongerStartCut", x255 + "yz", "", x255, x255 + "\r\n"},
        LineCase{"CutCountsCharacters", e255, "é", e255, e255 + "é\r\n"},
        LineCase{"LongClockCut", "s", x255 + "yz", "s ", "s " + x255 + "\r\n"}));
// clang-format on

}
