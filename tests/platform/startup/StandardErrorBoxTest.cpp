/*
 * Checks how an exception becomes an error box: first the text and caption as plain values, then
 * the box on screen. The fixture puts a sink into Dispatch that shows a StandardErrorBox, and a 20
 * ms timer plays the user, noting what the topmost box displays and then accepting it. Failures
 * come straight through Dispatch::deliver or from the handler of a TTimer. While the hold flag is
 * set nothing is closed and boxes pile up; a failing handler clears it, and they go from the
 * newest to the oldest.
 */
#include <platform/Exception.h>
#include <window/Dispatch.h>
#include <startup/StandardErrorBox.h>
#include <window/TTimer.h>

#include <OpenBoxes.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

struct TextCase {
    const char* name;
    std::function<void()> raise;
    QString text;
};

class StandardErrorBoxText : public testing::TestWithParam<TextCase> {};

TEST_P(StandardErrorBoxText, IsTheMessageWithAFullStopAlwaysAdded)
{
    try {
        GetParam().raise();
        FAIL() << "nothing raised";
    } catch (const std::exception& error) {
        EXPECT_EQ(StandardErrorBox::text(error), GetParam().text);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Messages, StandardErrorBoxText, testing::Values(
    TextCase{"InOut", [] { throw EInOutError(5, "File access denied"); }, QStringLiteral("File access denied.")},
    TextCase{"OutOfCode", [] { throw EInOutError(32, "I/O error 32"); }, QStringLiteral("I/O error 32.")},
    TextCase{"EndsWithAStop", [] { throw Exception("Done."); }, QStringLiteral("Done..")},
    TextCase{"Resources", [] { throw EOutOfResources("Not enough timers available"); },
             QStringLiteral("Not enough timers available.")}),
    [](const testing::TestParamInfo<TextCase>& row) { return std::string(row.param.name); });
// clang-format on

TEST(StandardErrorBox, CaptionIsTheTitleCutTo63)
{
    EXPECT_EQ(StandardErrorBox::caption(QStringLiteral("voltrun")), QStringLiteral("voltrun"));
    EXPECT_EQ(StandardErrorBox::caption(QString(80, QLatin1Char('t'))), QString(63, QLatin1Char('t')));
}

// Boxes a handler raised, as the user would see them, closed as they come.
class ShownBoxes : public testing::Test {
protected:
    void SetUp() override
    {
        // The sink belongs to the whole process, so the one it replaces is kept for TearDown to
        // put back.
        m_previousSink = Dispatch::setExceptionSink(
            [](const std::exception& error) { StandardErrorBox::show(error, QStringLiteral("voltrun")); });
        // The first test reads m_shown right after deliver() returns, so this timer has to fire
        // while the box is still open; without it nobody would press the button.
        QObject::connect(&m_closer, &QTimer::timeout, &m_closer, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The cast gives null both when no modal widget is open and when it is not a message
            // box; either way the next tick looks again.
            if (!box || m_holdOpen)
                return;
            // The values are copied before accept(), so a record shows the box as it stood when
            // closed and does not depend on the box living on.
            m_shown.append({box->windowTitle(), box->text(), box->icon(), box->buttons().size(), box->informativeText(),
                            box->accessibleName(), focusableTexts(*box)});
            box->accept();
        });
        m_closer.start(20);
    }

    struct Shown {
        QString caption, text;
        QMessageBox::Icon icon;
        qsizetype buttons;
        QString informative, accessibleName;
        int focusableTexts;
    };

    // Orca 51 reads an alert's texts only where they take no focus.
    static int focusableTexts(const QMessageBox& box)
    {
        int focusable = 0;
        for (QLabel* label : box.findChildren<QLabel*>()) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
            // A label without text, such as one that holds only an icon, has nothing to be read
            // and is not counted.
            if (!label->text().isEmpty() && accessible && accessible->state().focusable)
                ++focusable;
        }
        return focusable;
    }

    void TearDown() override { Dispatch::setExceptionSink(std::move(m_previousSink)); }

    Dispatch::ExceptionSink m_previousSink;
    QTimer m_closer;
    QList<Shown> m_shown;
    bool m_holdOpen = false;
};

TEST_F(ShownBoxes, AHandlerFailureShowsTheStopBoxWithOneButtonAndAbortShowsNothing)
{
    // The abort goes first: had it shown a box, the closer would have noted it too and the size
    // below would be 2.
    Dispatch::deliver([](QObject*) { throw EAbort("quiet"); }, nullptr);
    Dispatch::deliver([](QObject*) { throw EInOutError(101, "Disk full"); }, nullptr);
    ASSERT_EQ(m_shown.size(), 1);
    EXPECT_EQ(m_shown[0].caption, QStringLiteral("voltrun"));
    EXPECT_EQ(m_shown[0].text, QStringLiteral("Disk full."));
    EXPECT_EQ(m_shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(m_shown[0].buttons, 1);
    EXPECT_EQ(m_shown[0].informative, QString()) << "a box alone says nothing of others";
    EXPECT_EQ(m_shown[0].focusableTexts, 0);
}

// A screen reader says a box over another only when the two differ in name,
// and its user hears how many stand open; closed from the top down.
TEST_F(ShownBoxes, EachBoxOverAnotherSaysHowManyStandOpenAndHasANameOfItsOwn)
{
    m_holdOpen = true;
    int failures = 0;
    TTimer failing;
    failing.setInterval(10);
    failing.setOnTimer([&](QObject*) {
        // The third call lifts the hold before it throws. No event is handled in between, so the
        // closer next runs with the third box already on top, and that one is noted first.
        if (++failures == 3) {
            failing.setEnabled(false);
            m_holdOpen = false;
        }
        throw EInOutError(5, "File access denied");
    });
    // Both halves are needed: before the first failure no box is open either, and the count alone
    // would end the wait at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !failing.enabled() && openBoxes() == 0; }, 20000));
    ASSERT_EQ(m_shown.size(), 3);
    struct Row {
        QString informative, accessibleName;
    };
    // In order of closing: the top box counts itself and the two below it, and the last one left
    // is alone and says nothing.
    const Row expected[] = {{QStringLiteral("Finestre di errore aperte: 3"), QStringLiteral("voltrun (3)")},
                            {QStringLiteral("Finestre di errore aperte: 2"), QStringLiteral("voltrun (2)")},
                            {QString(), QString()}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_shown[i].text, QStringLiteral("File access denied."));
        EXPECT_EQ(m_shown[i].caption, QStringLiteral("voltrun"));
        EXPECT_EQ(m_shown[i].informative, expected[i].informative);
        EXPECT_EQ(m_shown[i].accessibleName, expected[i].accessibleName);
        EXPECT_EQ(m_shown[i].focusableTexts, 0) << "the count of open boxes is read too";
    }
}

// Unattended, a failing tick opens a box behind the last one while the
// clock goes on; however many pile up, only a bounded number stand open.
TEST_F(ShownBoxes, TicksGoOnBehindOpenBoxesAndTheirNumberIsBounded)
{
    m_holdOpen = true;
    int clockTicks = 0;
    int failures = 0;
    int deepest = 0;
    TTimer clock;
    clock.setInterval(5);
    clock.setOnTimer([&](QObject*) { ++clockTicks; });
    TTimer failing;
    failing.setInterval(10);
    failing.setOnTimer([&](QObject*) {
        ++failures;
        // Read before this call throws, so its own box is not counted. Were the bound 4, calls 1
        // to 4 would see 0 to 3 open boxes, and calls 5 to 12 would see 4.
        deepest = std::max(deepest, openBoxes());
        if (failures == 3 * StandardErrorBox::maxOpenBoxes) {
            failing.setEnabled(false);
            clock.setEnabled(false);
            m_holdOpen = false;
        }
        throw EInOutError(5, "File access denied");
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !failing.enabled() && openBoxes() == 0; }, 20000));

    EXPECT_EQ(failures, 3 * StandardErrorBox::maxOpenBoxes);
    EXPECT_EQ(deepest, StandardErrorBox::maxOpenBoxes);
    // Two thirds of the failures came while the bound was reached, and they left no box at all,
    // not even a later one.
    EXPECT_EQ(m_shown.size(), StandardErrorBox::maxOpenBoxes);
    EXPECT_GT(clockTicks, failures) << "the clock kept ticking behind the boxes";
    EXPECT_EQ(openBoxes(), 0);
}

}
