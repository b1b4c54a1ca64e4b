/*
 * Checks the reader of window definitions, a text format in which components nest and hold named
 * values. One test parses a sample with every kind of value and compares the resulting tree,
 * including line numbers and the spelling each value is written back in. A table of faulty texts
 * then fixes the exact error messages, which componentErrorOf hands back as text, and a last test
 * covers a file that is not there.
 */
#include "ComponentErrorOf.h"

#include <window/WindowDefinition.h>

#include <gtest/gtest.h>

namespace {

using Kind = WindowDefinition::Value::Kind;

TEST(WindowDefinition, ReadsTheTreeInStoredOrderWithEveryKindOfValue)
{
    const WindowDefinition root = WindowDefinition::parse(QStringLiteral(R"(// a comment
@TForm1 Form1 {
    Left: -395   // trailing comment
    Font.Name: "MS \"Sans\" C:\\x\tè"
    Scaled: false
    Position: poScreenCenter
    Lines: ( "one " "" "two" )
    Font.Style: [fsBold, fsItalic]
    Empty: []
    @TLabel Label1 { Caption: "a" }
    @TTimer Timer1 {
        Enabled: true
    }
}
)"));
    EXPECT_EQ(root.className, QStringLiteral("TForm1"));
    EXPECT_EQ(root.name, QStringLiteral("Form1"));
    EXPECT_EQ(root.line, 2);

    struct Expected {
        const char* name;
        Kind kind;
        int line;
        QString spelling;
    };
    // The spelling is rebuilt from the value and not copied from the source: the list loses the
    // blanks inside its brackets, and special characters are escaped again. A dotted name such as
    // Font.Name stays one property.
    const QList<Expected> expected = {
        {"Left", Kind::Integer, 3, QStringLiteral("-395")},
        {"Font.Name", Kind::String, 4, QStringLiteral("\"MS \\\"Sans\\\" C:\\\\x\\tè\"")},
        {"Scaled", Kind::Boolean, 5, QStringLiteral("false")},
        {"Position", Kind::Identifier, 6, QStringLiteral("poScreenCenter")},
        {"Lines", Kind::StringList, 7, QStringLiteral("(\"one \" \"\" \"two\")")},
        {"Font.Style", Kind::Set, 8, QStringLiteral("[fsBold, fsItalic]")},
        {"Empty", Kind::Set, 9, QStringLiteral("[]")},
    };
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(root.properties.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(root.properties[i].name, QLatin1String(expected[i].name));
        EXPECT_EQ(root.properties[i].value.kind, expected[i].kind);
        EXPECT_EQ(root.properties[i].line, expected[i].line);
        EXPECT_EQ(root.properties[i].value.spelling(), expected[i].spelling);
    }
    EXPECT_EQ(root.properties[0].value.integer, -395);
    EXPECT_EQ(root.properties[1].value.text, QStringLiteral("MS \"Sans\" C:\\x\tè"));
    EXPECT_FALSE(root.properties[2].value.boolean);
    // Lists and sets both keep their entries in items, and kind alone tells them apart. The empty
    // string in the middle of the list must not be dropped.
    EXPECT_EQ(root.properties[4].value.items, QStringList({"one ", "", "two"}));
    EXPECT_EQ(root.properties[5].value.items, QStringList({"fsBold", "fsItalic"}));

    ASSERT_EQ(root.children.size(), 2);
    EXPECT_EQ(root.children[0].name, QStringLiteral("Label1"));
    EXPECT_EQ(root.children[0].properties[0].value.text, QStringLiteral("a"));
    EXPECT_EQ(root.children[1].className, QStringLiteral("TTimer"));
    EXPECT_EQ(root.children[1].line, 11);
    EXPECT_TRUE(root.children[1].properties[0].value.boolean);
}

struct SyntaxCase {
    const char* name;
    const char* text;
    const char* message;
};

class WindowDefinitionSyntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(WindowDefinitionSyntax, FaultNamesItsLine)
{
    EXPECT_EQ(componentErrorOf([] { WindowDefinition::parse(QString::fromUtf8(GetParam().text)); }),
              GetParam().message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, WindowDefinitionSyntax, testing::Values(
    SyntaxCase{"empty", "", "Line 1: \"@\" expected"},
    SyntaxCase{"noClass", "@ Form1 {}", "Line 1: a class name after \"@\" expected"},
    SyntaxCase{"noName", "@TForm1 {}", "Line 1: a component name after TForm1 expected"},
    SyntaxCase{"noBrace", "@TForm1 Form1\nLeft: 1", "Line 2: \"{\" expected"},
    SyntaxCase{"unclosed", "@TForm1 Form1 {\n Left: 1\n", "Line 3: \"}\" missing at the end of Form1"},
    SyntaxCase{"noColon", "@TForm1 Form1 {\n Left 1 }", "Line 2: \":\" expected"},
    SyntaxCase{"noValue", "@TForm1 Form1 { Left: }", "Line 1: a value expected"},
    SyntaxCase{"danglingDot", "@TForm1 Form1 { Font.: 1 }", "Line 1: a name after \".\" expected"},
    SyntaxCase{"badInteger", "@TForm1 Form1 { Left: 12x }", "Line 1: not an integer: 12x"},
    SyntaxCase{"loneMinus", "@TForm1 Form1 { Left: - }", "Line 1: not an integer: -"},
    SyntaxCase{"tooLarge", "@TForm1 Form1 { Left: 2147483648 }", "Line 1: not an integer: 2147483648"},
    SyntaxCase{"openString", "@TForm1 Form1 {\n Caption: \"abc\n }", "Line 2: string not closed"},
    SyntaxCase{"badEscape", "@TForm1 Form1 { Caption: \"a\\qb\" }", "Line 1: unknown escape \\q"},
    SyntaxCase{"listOfNames", "@TForm1 Form1 { Lines: (\"a\" b) }", "Line 1: a string or \")\" expected in a list"},
    SyntaxCase{"setWithoutComma", "@TForm1 Form1 { Font.Style: [fsBold fsItalic] }", "Line 1: \",\" expected"},
    SyntaxCase{"setOfStrings", "@TForm1 Form1 { Font.Style: [\"fsBold\"] }", "Line 1: a name in a set expected"},
    SyntaxCase{"textAfterEnd", "@TForm1 Form1 {}\n@TForm1 Form2 {}", "Line 2: text after the end of Form1"}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST(WindowDefinition, MissingFileIsAComponentErrorNamingIt)
{
    // A missing file raises the same kind of error as a syntax fault instead of giving an empty
    // definition. The message names the path and has no line, since nothing was read.
    EXPECT_EQ(componentErrorOf([] { WindowDefinition::read(QStringLiteral(":/NO_SUCH_FORM")); }),
              "Window definition :/NO_SUCH_FORM not found");
}

}
