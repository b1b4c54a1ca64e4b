// What the window does for a screen reader, on a real X server with the
// AT-SPI bus on (with_atspi.sh), so that Qt's accessibility is active.
#include <TestForm1.h>

#include <AccessibleEvents.h>

#include <screenreader/Announcer.h>
#include <window/FormLoader.h>
#include <screenreader/ScreenReader.h>
#include <window/TLabel.h>
#include <screenreader/TLabelAccessible.h>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTest>

namespace {

using formtest::TForm1;

bool activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    // Activation is granted by the X server some time after the request, so this runs the event
    // loop until it comes, and returns false after five seconds. Callers assert the result, since
    // what is announced depends on which window is active.
    return QTest::qWaitForWindowActive(window, 5000);
}

// A form with a legend and the display it labels, and a label of its own.
class LabelForm : public testing::Test {
protected:
    void SetUp() override
    {
        m_form.setOuterSize({300, 120});
        m_legend = label(QStringLiteral("Data e ora di avvio:"), 10);
        m_display = label(QString(), 40);
        // The legend's caption becomes the first part of what is announced for the display. The
        // display itself starts with an empty caption, which the tests below rely on.
        m_display->setLegends({m_legend});
        m_title = label(QStringLiteral("Voltrun 2.0"), 70);
        ScreenReader::attach(&m_form);
    }

    TLabel* label(const QString& caption, int top)
    {
        // The client area is the parent and deletes the label; the fixture's pointers only refer
        // to it. Auto-sizing is turned off before the caption is set, so that the box keeps the
        // 209 by 25 pixels given here.
        auto* created = new TLabel(m_form.clientArea());
        created->setAutoSize(false);
        created->setGeometry(10, top, 209, 25);
        created->setCaption(caption);
        return created;
    }

    TForm1 m_form;
    TLabel* m_legend = nullptr;
    TLabel* m_display = nullptr;
    TLabel* m_title = nullptr;
};

// A label named by its own caption tells of its new name; one that its
// legends label, or that is named by hand, has no name to change.
TEST_F(LabelForm, ALabelNamedByItsOwnCaptionAnnouncesANewName)
{
    // An empty accessible name leaves the caption as the only source of this label's name.
    m_title->setAccessibleName(QString());
    TLabel* namedByHand = label(QStringLiteral("x"), 90);
    namedByHand->setAccessibleName(QStringLiteral("Titolo"));
    struct Row {
        const char* what;
        TLabel* label;
        int nameChanges;
        QString name;
    };
    // The display's expected name is empty, not the new caption: its legend labels it, so its
    // caption is content. The label named by hand keeps that name whatever its caption says.
    for (const Row& row :
         {Row{"its own caption", m_title, 1, QStringLiteral("Voltrun 3.0")}, Row{"legends", m_display, 0, QString()},
          Row{"by hand", namedByHand, 0, QStringLiteral("Titolo")}}) {
        SCOPED_TRACE(row.what);
        EventLog log;
        row.label->setCaption(QStringLiteral("Voltrun 3.0"));
        EXPECT_EQ(EventLog::count(QAccessible::NameChanged, row.label), row.nameChanges);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(row.label)->text(QAccessible::Name), row.name);
        row.label->setCaption(QStringLiteral("Voltrun 3.0"));
        // The count runs on from the first change, so an unchanged 1 or 0 means that setting an
        // equal caption raised no further event.
        EXPECT_EQ(EventLog::count(QAccessible::NameChanged, row.label), row.nameChanges) << "the same text again";
    }
}

TEST_F(LabelForm, ANewCaptionIsSaidWithItsLegendWhileTheWindowIsActive)
{
    ASSERT_TRUE(activate(&m_form));
    EventLog log;
    m_display->setCaption(QStringLiteral("12/23/26  12:56:21 pm"));
    // The announcement is the legend's caption, a blank and the new caption, joined into one
    // message, so the list holds a single entry.
    EXPECT_EQ(EventLog::announced(), QStringList{QStringLiteral("Data e ora di avvio: 12/23/26  12:56:21 pm")});
    EXPECT_EQ(EventLog::count(QAccessible::TextUpdated, m_display), 1);

    // A braille display that follows these events shows what was there.
    EventLog::clear();
    // A second change is needed to see removed text, since the first one replaced an empty
    // caption.
    m_display->setCaption(QStringLiteral("12/23/26  13:41:51 pm"));
    const auto update =
        std::find_if(EventLog::all().cbegin(), EventLog::all().cend(), [this](const EventLog::Event& event) {
            return event.type == QAccessible::TextUpdated && event.object == m_display;
        });
    // Asserted before the iterator is used below: without a matching event it would be the end of
    // the log, which must not be dereferenced.
    ASSERT_NE(update, EventLog::all().cend());
    EXPECT_EQ(std::pair(update->removed, update->inserted),
              std::pair(QStringLiteral("12/23/26  12:56:21 pm"), QStringLiteral("12/23/26  13:41:51 pm")));

    EventLog::clear();
    // Turning announcements off silences both channels, the spoken message and the text update
    // that a braille display would follow.
    m_display->setAnnounceChanges(false);
    m_display->setCaption(QStringLiteral("12/23/26  12:56:22 pm"));
    EXPECT_EQ(EventLog::announced(), QStringList()) << "a clock's change";
    EXPECT_EQ(EventLog::count(QAccessible::TextUpdated, m_display), 0);
}

TEST_F(LabelForm, NothingIsSaidWhileAnotherWindowIsActive)
{
    ASSERT_TRUE(activate(&m_form));
    QWidget other;
    other.resize(100, 100);
    // The form has been active once by now and loses that state to the other window. This differs
    // from the next test, where the form has not been active yet and the change is kept for later.
    ASSERT_TRUE(activate(&other));
    EventLog log;
    m_display->setCaption(QStringLiteral("12/23/26  12:56:21 pm"));
    EXPECT_EQ(EventLog::announced(), QStringList());
    ASSERT_TRUE(activate(&m_form));
    EXPECT_EQ(EventLog::announced(), QStringList()) << "nor once it is active again";
}

TEST_F(LabelForm, WhatComesBeforeTheWindowIsFirstActiveIsSaidOnceItIs)
{
    EventLog log;
    // The form is not even shown yet, so this caption has to be held back until the first
    // activation.
    m_display->setCaption(QStringLiteral("nessuna registrazione"));
    EXPECT_EQ(EventLog::announced(), QStringList());
    ASSERT_TRUE(activate(&m_form));
    // QTest's own QTRY_ macros report to QTest, not to GoogleTest: waited for by hand.
    const QStringList said{QStringLiteral("Data e ora di avvio: nessuna registrazione")};
    EXPECT_TRUE(QTest::qWaitFor([] { return !EventLog::announced().isEmpty(); }, 5000));
    EXPECT_EQ(EventLog::announced(), said);
    // The event loop runs for another 50 ms, so that a repeated announcement, if one were queued,
    // would arrive before the list is compared again.
    QTest::qWait(50);
    EXPECT_EQ(EventLog::announced(), said) << "said once";
}

TEST_F(LabelForm, TheFocusShowsAsAFrame)
{
    ASSERT_TRUE(activate(&m_form));
    m_display->setColor(Qt::black);
    QPalette ink = m_display->palette();
    ink.setColor(QPalette::WindowText, Qt::yellow);
    m_display->setPalette(ink);
    // Counts the yellow pixels in the top row of the label as it paints itself. The caption is
    // empty here, so no glyphs add to the count and any yellow comes from the frame.
    const auto inkOnTheEdge = [this] {
        const QImage shot = m_display->grab().toImage();
        int count = 0;
        for (int x = 0; x < shot.width(); ++x)
            count += shot.pixelColor(x, 0) == QColor(Qt::yellow);
        return count;
    };
    // The window gives its first control the focus as it becomes active.
    m_display->clearFocus();
    ASSERT_FALSE(m_display->hasFocus());
    EXPECT_EQ(inkOnTheEdge(), 0);
    m_display->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(m_display->hasFocus());
    // A quarter of 209 pixels is 52, so a dotted or dashed frame passes as well as a solid one.
    EXPECT_GT(inkOnTheEdge(), m_display->width() / 4);
}

// ---- lines as drawn, for flat review ----

TEST_F(LabelForm, LinesAreTheDrawnLinesEachWithItsShareOfTheHeight)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setBold(true);
    m_display->setFont(font);
    m_display->setGeometry(10, 40, 209, 41);
    m_display->setCaption(QStringLiteral("12/23/26  12:56:21 pm 12/23/26  13:41:51 pm"));
    // The row values below hold only if the caption wraps after its first 21 characters. Offset 30
    // lies in the second stamp, so its top must be exactly one line height down; another font or
    // width could break this.
    ASSERT_EQ(m_display->characterRect(30).top(), m_display->lineHeight()) << "two lines are drawn";
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(m_display)->textInterface();
    ASSERT_NE(text, nullptr);

    struct Row {
        const char* what;
        // A pointer to member lets one table drive the three reading calls, which share a
        // signature.
        QString (QAccessibleTextInterface::*read)(int, QAccessible::TextBoundaryType, int*, int*) const;
        int offset;
        QString line;
        int start;
        int end;
    };
    // The blank at the break, not drawn, starts the second line.
    const QString first = QStringLiteral("12/23/26  12:56:21 pm");
    const QString second = QStringLiteral(" 12/23/26  13:41:51 pm");
    // Ends are exclusive: the first stamp is 0 to 21, and the blank plus the second stamp is 21 to
    // 43. Offset 43, just past the last character, still belongs to the last line. Where no line
    // lies before or after, the text is empty and both offsets are -1.
    for (const Row& row :
         {Row{"at the start", &QAccessibleTextInterface::textAtOffset, 0, first, 0, 21},
          Row{"at the break", &QAccessibleTextInterface::textAtOffset, 21, second, 21, 43},
          Row{"at the end", &QAccessibleTextInterface::textAtOffset, 43, second, 21, 43},
          Row{"after the first", &QAccessibleTextInterface::textAfterOffset, 3, second, 21, 43},
          Row{"after the last", &QAccessibleTextInterface::textAfterOffset, 30, QString(), -1, -1},
          Row{"before the second", &QAccessibleTextInterface::textBeforeOffset, 30, first, 0, 21},
          Row{"before the first", &QAccessibleTextInterface::textBeforeOffset, 3, QString(), -1, -1}}) {
        SCOPED_TRACE(row.what);
        // Starting from -2 tells an offset that was left unwritten from the -1 that reports no
        // line.
        int start = -2;
        int end = -2;
        EXPECT_EQ((text->*row.read)(row.offset, QAccessible::LineBoundary, &start, &end), row.line);
        EXPECT_EQ(std::pair(start, end), std::pair(row.start, row.end));
    }

    // The accessible interface gives rectangles in screen coordinates, so the label's box is
    // mapped to the screen before they are compared.
    const QRect box(m_display->mapToGlobal(QPoint(0, 0)), m_display->size());
    const QRect top = text->characterRect(0);
    const QRect bottom = text->characterRect(30);
    EXPECT_EQ(top.top(), box.top());
    EXPECT_EQ(bottom.bottom(), box.bottom());
    // QRect's bottom() is the last row inside the rectangle, so adjoining lines differ by one. The
    // box is 41 pixels high and cannot be halved evenly, which is why the next check allows the
    // two heights to differ by a pixel.
    EXPECT_EQ(top.bottom() + 1, bottom.top());
    EXPECT_LE(std::abs(top.height() - bottom.height()), 1);
    // The point is on the lowest pixel row of the box, one pixel inside the character's left edge,
    // and must lead back to the same offset.
    EXPECT_EQ(text->offsetAtPoint(bottom.bottomLeft() + QPoint(1, 0)), 30) << "below the drawn line, within its share";

    m_display->setCaption(QStringLiteral("12/23/26  12:56:21 pm"));
    EXPECT_EQ(text->characterRect(0).height(), box.height()) << "one line takes the whole box";
}

// ---- the window's own definition ----

QStringList names(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* name : list)
        result.append(QLatin1String(name));
    return result;
}

// The names of the controls that Tab reaches, one press after another.
QStringList tabbing(int presses)
{
    QStringList visited;
    for (int i = 0; i < presses; ++i) {
        // The focused control is looked up anew for each press, because the key has to go to
        // wherever the previous Tab led. An empty name is recorded when a press leaves nothing
        // focused.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    return visited;
}

TEST(Form1ScreenReader, TabReachesTheDisplaysTopToBottomOnlyWhileAScreenReaderIsActive)
{
    TForm1 form;
    FormLoader(&form).load(QStringLiteral(":/TFORM1"));
    ScreenReader::attach(&form);
    ASSERT_TRUE(activate(&form));
    ASSERT_EQ(QApplication::focusWidget(), form.findComponent(QStringLiteral("Memo1")));
    // Six presses go once round the ring and end on Memo1 again, which is the starting point that
    // the next steps count from.
    EXPECT_EQ(tabbing(6), names({"Button1", "Button2", "Label6", "Label2", "Label5", "Memo1"}));

    auto* screenReader = form.findChild<ScreenReader*>();
    ASSERT_NE(screenReader, nullptr);
    // From Memo1, three presses lead to Label6, so that the focus is on a label at the moment
    // labels stop taking it.
    tabbing(3);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("Label6"));
    // The change is reported by a direct call, so the test does not depend on switching the real
    // accessibility bus off.
    screenReader->accessibilityActiveChanged(false);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("Memo1")) << "the focus leaves the box";
    // With the labels out, the ring has three stops, and three presses return to Memo1.
    EXPECT_EQ(tabbing(3), names({"Button1", "Button2", "Memo1"}));
    for (const char* name : {"Label2", "Label5", "Label6"})
        EXPECT_EQ(qobject_cast<QWidget*>(form.findComponent(QLatin1String(name)))->focusPolicy(), Qt::NoFocus);

    // Switching back must restore the labels at their former places; four presses from Memo1 are
    // enough to pass both buttons and reach two of them.
    screenReader->accessibilityActiveChanged(true);
    EXPECT_EQ(tabbing(4), names({"Button1", "Button2", "Label6", "Label2"}));
}

}
