/*
 * Two tables of cases drive two parameterized tests: one cuts and counts text by characters, the
 * other turns recorded bytes into UTF-8. The decoding rows fix the order of choice: bytes that are
 * valid UTF-8 stay as they are, and otherwise the whole text is read as Windows-1252, not just the
 * bad byte. An unfinished character at the very end is the exception, dropped when the ending is
 * CutShort or when valid multi-byte text comes before it.
 */
#include <recording/Utf8Text.h>

#include <gtest/gtest.h>

namespace {

struct CutCase {
    std::string text;
    // Counts code points, not bytes: "a午前b" cut at 3 gives "a午前", which is 7 bytes. A count beyond
    // the end gives the whole text.
    std::size_t characters;
    std::string cut;
    // Of the whole text, not of the cut: "héllo" has 5 although it takes 6 bytes.
    std::size_t length;
};

class Utf8TextCutTest : public testing::TestWithParam<CutCase> {};

TEST_P(Utf8TextCutTest, CutAndLength)
{
    EXPECT_EQ(Utf8Text::cut(GetParam().text, GetParam().characters), GetParam().cut);
    EXPECT_EQ(Utf8Text::length(GetParam().text), GetParam().length);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, Utf8TextCutTest,
                         testing::Values(CutCase{"", 3, "", 0},
                                         CutCase{"abc", 0, "", 3},
                                         CutCase{"abc", 5, "abc", 3},
                                         CutCase{"héllo", 2, "hé", 5},
                                         CutCase{"€uro", 1, "€", 4},
                                         CutCase{"😀x", 1, "😀", 2},
                                         CutCase{"a午前b", 3, "a午前", 4}));
// clang-format on

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string utf8;
    // The same bytes "ab\xE2\x82" give "ab" when this is true and "abâ‚" when it is false, as in
    // rows that leave it out.
    bool cutShort = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in DecodeCase's namespace;
// a failing case is then shown by its name.
std::ostream& operator<<(std::ostream& out, const DecodeCase& c) { return out << c.name; }

class Utf8TextDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8TextDecodeTest, FromRecordingBytes)
{
    const auto ending = GetParam().cutShort ? Utf8Text::Ending::CutShort : Utf8Text::Ending::Whole;
    EXPECT_EQ(Utf8Text::fromRecordingBytes(GetParam().bytes, ending), GetParam().utf8);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Bytes, Utf8TextDecodeTest,
    testing::Values(
        DecodeCase{"Empty", "", ""},
        DecodeCase{"Ascii", "4/3/07  9:05:07 am", "4/3/07  9:05:07 am"},
        DecodeCase{"Utf8Kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "café € 😀"},
        DecodeCase{"Windows1252", "caf\xE9 \x80\x85\x9F", "café €…Ÿ"},
        DecodeCase{"UndefinedBytesAsC1", "\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
        DecodeCase{"HighLatin1", "\xA0\xFF", "\u00A0ÿ"},
        DecodeCase{"MixedFallsBackWhole", "\xC3\xA9\xE9!", "Ã©é!"},
        DecodeCase{"OverlongIsNotUtf8", "\xC0\xAF", "À¯"},
        DecodeCase{"SurrogateIsNotUtf8", "\xED\xA0\x80", "í\u00A0€"},
        DecodeCase{"AboveUnicodeIsNotUtf8", "\xF4\x90\x80\x80", "ô\u0090€€"},
        DecodeCase{"StrayContinuation", "a\x80z", "a€z"},
        DecodeCase{"CutTwoOfThree", "ab\xE2\x82", "ab", true},
        DecodeCase{"CutThreeOfFour", "ab\xF0\x9F\x98", "ab", true},
        DecodeCase{"CutAfterLead", "é\xC3", "é", true},
        DecodeCase{"CutButWrongSecondByte", "ab\xE0\x80", "abà€", true},
        DecodeCase{"WholeLineEndingLikeALead", "caf\xE9", "café"},
        DecodeCase{"WholeLineEndingInPartOfACharacter", "ab\xE2\x82", "abâ‚"},
        DecodeCase{"WholeLineCutInACharacterAfterUtf8", "\xC3\xA9 \xE2\x82", "é "},
        DecodeCase{"IncompleteBeforeMoreText", "ab\xE2\x82z", "abâ‚z"}));
// clang-format on

}
