/*
 * Feeds small window definitions to FormLoader and checks the form that results or the error
 * raised. Text goes through WindowDefinition::parse() and then into a TForm1, whose components are
 * looked up by name. The fault table compares whole messages, including the line of the fault; the
 * other tests cover tab order, fonts, ownership and the way from a handler's exception to the
 * Dispatch sink. Tests that install an event filter or a sink take it out again, as both act on
 * the whole process.
 */
#include "ComponentErrorOf.h"
#include "TestForm1.h"

#include <platform/Exception.h>
#include <window/Dispatch.h>
#include <window/FormLoader.h>
#include <window/TButton.h>
#include <window/TLabel.h>
#include <window/TMemo.h>
#include <window/TTimer.h>
#include <window/WindowDefinition.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>

namespace {

using formtest::TForm1;

void load(TForm& form, const char* text) { FormLoader(&form).load(WindowDefinition::parse(QString::fromUtf8(text))); }

struct FaultCase {
    const char* name;
    const char* text;
    const char* message;
};

class FormLoaderFault : public testing::TestWithParam<FaultCase> {};

TEST_P(FormLoaderFault, RaisesComponentErrorNamingTheFault)
{
    TForm1 form;
    // When nothing is raised, componentErrorOf() returns a note that matches no row, so a fault
    // that goes unnoticed fails here too.
    EXPECT_EQ(componentErrorOf([&] { load(form, GetParam().text); }), GetParam().message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, FormLoaderFault, testing::Values(
    FaultCase{"otherFormClass", "@TForm2 Form2 {}",
              "Window definition of TForm2 Form2 does not fit form class TForm1"},
    FaultCase{"unknownClass", "@TForm1 Form1 {\n @TPanel Panel1 {} }",
              "Class TPanel not found (Panel1, line 2)"},
    FaultCase{"unknownProperty", "@TForm1 Form1 { @TLabel Label1 {\n Bogus: 1 } }",
              "Property Bogus does not exist in Label1 (TLabel, line 2)"},
    FaultCase{"propertyOfAnotherClass", "@TForm1 Form1 { @TTimer Timer1 { Caption: \"x\" } }",
              "Property Caption does not exist in Timer1 (TTimer, line 1)"},
    FaultCase{"unknownFormProperty", "@TForm1 Form1 { Caption: \"x\" }",
              "Property Caption does not exist in Form1 (TForm1, line 1)"},
    FaultCase{"stringForInteger", "@TForm1 Form1 { @TLabel Label1 { Left: \"8\" } }",
              "Invalid property value Label1.Left: \"8\" (an integer expected, line 1)"},
    FaultCase{"negativeWidth", "@TForm1 Form1 { @TMemo Memo1 { Width: -1 } }",
              "Invalid property value Memo1.Width: -1 (out of range 0 to 2147483647, line 1)"},
    FaultCase{"intervalTooLong", "@TForm1 Form1 { @TTimer Timer1 { Interval: 65536 } }",
              "Invalid property value Timer1.Interval: 65536 (out of range 0 to 65535, line 1)"},
    FaultCase{"integerForBoolean", "@TForm1 Form1 { @TTimer Timer1 { Enabled: 0 } }",
              "Invalid property value Timer1.Enabled: 0 (true or false expected, line 1)"},
    FaultCase{"unknownAlignment", "@TForm1 Form1 { @TLabel Label1 { Alignment: taMiddle } }",
              "Invalid property value Label1.Alignment: taMiddle (unknown value, line 1)"},
    FaultCase{"unknownColour", "@TForm1 Form1 { @TLabel Label1 { Color: clPink } }",
              "Invalid property value Label1.Color: clPink (unknown value, line 1)"},
    FaultCase{"unknownPosition", "@TForm1 Form1 { Position: poDefault }",
              "Invalid property value Form1.Position: poDefault (unknown value, line 1)"},
    FaultCase{"unknownStyle", "@TForm1 Form1 { @TButton Button1 { Font.Style: [fsBold, fsWavy] } }",
              "Invalid property value Button1.Font.Style: [fsBold, fsWavy] (unknown style fsWavy, line 1)"},
    FaultCase{"zeroFontHeight", "@TForm1 Form1 { Font.Height: 0 }",
              "Invalid property value Form1.Font.Height: 0 (a font height cannot be 0, line 1)"},
    FaultCase{"missingIcon", "@TForm1 Form1 { Icon: (\":/no-such.xpm\") }",
              "Invalid property value Form1.Icon: (\":/no-such.xpm\") (no picture in :/no-such.xpm, line 1)"},
    FaultCase{"handlerNotFound", "@TForm1 Form1 { @TButton Button1 {\n\n OnClick: Button9Click } }",
              "Method Button9Click not found in formtest::TForm1 (Button1.OnClick, line 3)"},
    FaultCase{"handlerNotASlot", "@TForm1 Form1 { @TTimer Timer1 { OnTimer: PlainMethod } }",
              "Method PlainMethod not found in formtest::TForm1 (Timer1.OnTimer, line 1)"},
    FaultCase{"handlerAsString", "@TForm1 Form1 { @TTimer Timer1 { OnTimer: \"Timer1Timer\" } }",
              "Invalid property value Timer1.OnTimer: \"Timer1Timer\" (a name expected, line 1)"},
    FaultCase{"duplicateName", "@TForm1 Form1 { @TLabel Label1 {}\n @TMemo Label1 {} }",
              "A component named Label1 already exists (line 2)"},
    FaultCase{"nameOfTheForm", "@TForm1 Form1 { @TLabel Form1 {} }",
              "A component named Form1 already exists (line 1)"},
    FaultCase{"nestedComponent", "@TForm1 Form1 { @TLabel Label1 {\n @TLabel Label2 {} } }",
              "Label1 (TLabel) cannot hold components (line 2)"},
    FaultCase{"legendNotALabel", "@TForm1 Form1 { @TLabel Label1 {\n Legends: [Memo1] }\n @TMemo Memo1 {} }",
              "Legends of Label1: no label Memo1 (line 2)"},
    FaultCase{"legendMissing", "@TForm1 Form1 { @TLabel Label1 { Legends: [Label9] } }",
              "Legends of Label1: no label Label9 (line 1)"}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST(FormLoader, TabOrderFollowsTheNumbersNotTheStoredOrder)
{
    TForm1 form;
    load(form, R"(@TForm1 Form1 {
        @TButton Button1 { TabOrder: 2 }
        @TLabel Label1 {}
        @TMemo Memo1 { TabOrder: 0 Top: 40 }
        @TButton Button2 { TabOrder: 1 Top: 80 }
    })");
    // Stored as Button1, Label1, Memo1, Button2 with the numbers 2, none, 0, 1, the sequence is
    // Memo1, Button2, Button1. The label takes no part.
    const QList<QWidget*> expected = {form.component<TMemo>("Memo1"), form.component<TButton>("Button2"),
                                      form.component<TButton>("Button1")};
    EXPECT_EQ(form.tabSequence(), expected);
    form.show();
    // Keyboard focus follows the active window, so the focus checks have to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Goes one step past the end: at 3 the remainder is 0, so Tab from Button1 must lead back to
    // Memo1. The first step also shows that Tab leaves the memo instead of being typed into it.
    for (qsizetype i = 0; i <= expected.size(); ++i) {
        EXPECT_EQ(QApplication::focusWidget(), expected[i % expected.size()]) << i;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
}

// Counts the font changes Label1 sees.
class FontChanges : public QObject {
public:
    int changes = 0;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Installed on the application, the filter sees the events of other objects too, hence the
        // check by name. It relies on the label being named before its font is set.
        if (event->type() == QEvent::FontChange && watched->objectName() == u"Label1")
            ++changes;
        // False lets the event go on to its receiver; true would keep the label from reacting to
        // its new font.
        return false;
    }
};

struct FontCase {
    const char* name;
    const char* label;
    // The font changes expected during loading. The captionBeforeFont row sets name, height and
    // style yet expects 1, so the font has to arrive whole; the rows with ParentFont: true expect
    // 3 or 2, depending on the order.
    int changes;
    int pixelSize;
    bool bold;
};

void PrintTo(const FontCase& row, std::ostream* out) { *out << row.name; }

class FormLoaderFont : public testing::TestWithParam<FontCase> {};

TEST_P(FormLoaderFont, SetsTheWholeFontOnceUnlessParentFontPutsItBack)
{
    FontChanges watch;
    // Installed before the form exists, so that no change during loading is missed.
    qApp->installEventFilter(&watch);
    TForm1 form;
    // The row's properties are put into a label on a form with a font height of -13. A negative
    // height gives the pixel size without its sign, so a label using the form's font expects 13
    // and one with -24 expects 24.
    load(form,
         (QByteArrayLiteral("@TForm1 Form1 { Font.Name: \"System\" Font.Height: -13 @TLabel Label1 { ")
          + GetParam().label + " } }")
             .constData());
    qApp->removeEventFilter(&watch);
    auto* label = form.component<TLabel>("Label1");
    EXPECT_EQ(watch.changes, GetParam().changes);
    EXPECT_EQ(label->font().pixelSize(), GetParam().pixelSize);
    EXPECT_EQ(label->font().bold(), GetParam().bold);
    // Fails if the label was sized for its caption first and not again after the font changed.
    EXPECT_EQ(label->size(), label->sizeHint()) << "sized in the font it shows";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, FormLoaderFont, testing::Values(
    FontCase{"captionBeforeFont",
             "Caption: \"Voltrun 2.0\" Font.Name: \"MS Sans Serif\" Font.Height: -24 Font.Style: [fsBold] ParentFont: false",
             1, 24, true},
    FontCase{"noFontOfItsOwn", "Caption: \"Voltrun 2.0\"", 0, 13, false},
    FontCase{"parentFontAfterTheFont", "Font.Height: -24 Font.Style: [fsBold] ParentFont: true", 3, 13, false},
    FontCase{"fontAfterParentFont", "ParentFont: true Font.Height: -24 Font.Style: [fsBold]", 2, 24, true}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST(FormLoader, ComponentsAreOwnedByTheFormInStoredOrder)
{
    // Held by pointer so that the test can destroy the form and look at what went with it.
    auto form = std::make_unique<TForm1>();
    load(*form, "@TForm1 Form1 { @TTimer Timer1 {} @TLabel Label1 {} @TButton Button1 {} }");
    ASSERT_EQ(form->components().size(), 3);
    EXPECT_EQ(form->components()[0]->objectName(), QStringLiteral("Timer1"));
    // The timer hangs on the form itself, the label on the client area; components() still lists
    // both in stored order.
    EXPECT_EQ(form->components()[0]->parent(), form.get());
    EXPECT_EQ(form->components()[1]->parent(), form->clientArea());
    EXPECT_EQ(form->components()[2]->objectName(), QStringLiteral("Button1"));
    EXPECT_EQ(form->objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(form->windowTitle(), QString()) << "the form's name never becomes a title";
    // The lookup raises for a component of another class as well as for an unknown name, so
    // callers need not check for null.
    EXPECT_THROW(form->component<TLabel>("Button1"), EComponentError);
    EXPECT_THROW(form->component<TLabel>("Label9"), EComponentError);

    // A QPointer turns null when its object is destroyed, so it can be asked after reset(), when a
    // plain pointer would dangle.
    QPointer<QObject> timer = form->components()[0];
    form.reset();
    EXPECT_TRUE(timer.isNull()) << "the form owns its timers";
}

TEST(FormLoader, ExceptionOfAHandlerReachesTheDispatchIntact)
{
    TForm1 form;
    load(form, "@TForm1 Form1 { @TButton Button1 { OnClick: FailingClick } }");
    std::string caught;
    Dispatch::ExceptionSink previous = Dispatch::setExceptionSink([&](const std::exception& error) {
        // The cast succeeds only if the sink gets the exception with its own type; a copy made as
        // std::exception would end as "other".
        const auto* io = dynamic_cast<const EInOutError*>(&error);
        caught = io ? std::string(io->className()) + ": " + io->message() : "other";
    });
    form.component<TButton>("Button1")->click();
    // The sink writes to the local variable caught, so it must be replaced before the test
    // returns. Getting here also shows that the exception did not pass out of click().
    Dispatch::setExceptionSink(std::move(previous));
    EXPECT_EQ(caught, "EInOutError: Access denied");
}

}
