/*
 * Drives a TMemo inside a real, active window and checks focus order, Enter handling, adding of
 * lines, wrapping and caret blinking. The base fixture builds the window and gives the memo the
 * focus; one derived fixture sets a plain Qt text box beside it for comparison, another shortens
 * the blink times. Keys are sent to the window, so they take the same route through the focus as
 * real ones. Tests that read the layout let the event loop run first and then walk the document's
 * blocks, and the caret tests depend on elapsed time.
 */
#include <window/TMemo.h>

#include <MemoText.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// The memo, then two buttons, as the main window orders them.
class TMemoWindow : public testing::Test {
protected:
    void SetUp() override
    {
        m_window.resize(456, 300);
        m_memo = new TMemo(&m_window);
        m_memo->setGeometry(224, 56, 209, 97);
        for (int i = 0; i < 2; ++i) {
            m_buttons[i] = new QPushButton(QStringLiteral("button"), &m_window);
            m_buttons[i]->setGeometry(8, 56 + 56 * i, 185, 41);
        }
        m_window.show();
        m_window.activateWindow();
        // Focus is only granted in an active window, so this wait must come before setFocus. A
        // failed ASSERT in SetUp makes the test framework skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
        m_memo->setFocus(Qt::ActiveWindowFocusReason);
        ASSERT_TRUE(m_memo->hasFocus());
    }

    // The event goes to the window handle, not to the memo, so Qt delivers it to whichever widget
    // has the focus at that moment. That is what lets one call move the focus and the next act
    // from there.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_window.windowHandle(), key, modifiers);
    }

    // Owns the memo and the buttons as their parent; the raw pointers below are for access only
    // and must not be deleted.
    QWidget m_window;
    TMemo* m_memo = nullptr;
    QPushButton* m_buttons[2] = {};
};

TEST_F(TMemoWindow, TabAndShiftTabCycleTheFocus)
{
    // Each step starts where the one before ended, so the order of the rows matters: memo, button
    // 0, button 1, memo, then with Shift back over button 1 and button 0 to the memo.
    const struct {
        Qt::KeyboardModifiers modifiers;
        QWidget* next;
    } steps[] = {
        {Qt::NoModifier, m_buttons[0]},    {Qt::NoModifier, m_buttons[1]},    {Qt::NoModifier, m_memo},
        {Qt::ShiftModifier, m_buttons[1]}, {Qt::ShiftModifier, m_buttons[0]}, {Qt::ShiftModifier, m_memo},
    };
    m_memo->setLines({QStringLiteral("text")});
    for (const auto& step : steps) {
        key(Qt::Key_Tab, step.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), step.next);
    }
    // The line comes back with a newline after it, so a document filled by setLines ends in an
    // empty block. Other tests here count on that block.
    EXPECT_EQ(m_memo->toPlainText(), QStringLiteral("text\n")) << "no tab was typed";
    EXPECT_FALSE(m_memo->textCursor().hasSelection()) << "entering selects nothing";
}

struct EnterCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

// The test framework finds this by argument type and uses it to print the parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const EnterCase& row, std::ostream* out) { *out << row.name; }

class TMemoEnter : public TMemoWindow, public testing::WithParamInterface<EnterCase> {};

TEST_P(TMemoEnter, StartsANewLine)
{
    m_memo->setPlainText(QStringLiteral("ab"));
    // setPlainText leaves the caret at the start, where Enter and C would give an empty line and
    // "cab" instead of "ab" and "c".
    m_memo->moveCursor(QTextCursor::End);
    key(GetParam().key, GetParam().modifiers);
    key(Qt::Key_C);
    // Qt's text widgets bind Shift+Return to a line separator and not to a new paragraph, yet all
    // three rows must end in the same list.
    EXPECT_EQ(memoLines(*m_memo), (QStringList{"ab", "c"}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TMemoEnter, testing::Values(
    EnterCase{"Return", Qt::Key_Return, Qt::NoModifier},
    EnterCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier},
    EnterCase{"ShiftReturn", Qt::Key_Return, Qt::ShiftModifier}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(TMemoWindow, WithoutWantReturnsEnterTypesNothing)
{
    m_memo->setWantReturns(false);
    m_memo->setPlainText(QStringLiteral("ab"));
    key(Qt::Key_Return);
    EXPECT_EQ(m_memo->toPlainText(), QStringLiteral("ab"));
}

TEST_F(TMemoWindow, LinesGoAtTheEndAndLeaveTheCaretAlone)
{
    // Despite its name, setLines adds to what is there: two lines and then one make three.
    m_memo->setLines({QStringLiteral("Questo programma consente di verificare la "),
                      QStringLiteral("durata di una batteria per notebook anche ")});
    m_memo->setLines({QStringLiteral("premere subito il tasto <Ferma>.")});
    EXPECT_EQ(memoLines(*m_memo),
              (QStringList{"Questo programma consente di verificare la ", "durata di una batteria per notebook anche ",
                           "premere subito il tasto <Ferma>."}));
    // Adding text must neither carry the caret along to the end nor leave a step that the user
    // could undo.
    EXPECT_EQ(m_memo->textCursor().position(), 0);
    EXPECT_FALSE(m_memo->document()->isUndoAvailable());
}

TEST_F(TMemoWindow, LongLinesWrapWithoutScrollBars)
{
    // Twelve equal lines that each wrap give at least 24 rows, more than a box 97 pixels high can
    // show, so the vertical bar would have a reason to appear.
    m_memo->setLines(QStringList(12, QStringLiteral("in assenza dell'utente. Ad intervalli di trenta ")));
    QCoreApplication::processEvents();
    EXPECT_GT(m_memo->document()->firstBlock().layout()->lineCount(), 1);
    EXPECT_FALSE(m_memo->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(m_memo->verticalScrollBar()->isVisible());
}

// Paths and hyphens hold break chances for Qt; the memo breaks at blanks only.
TEST_F(TMemoWindow, WrapsOnlyAtBlanks)
{
    // A size in pixels keeps the text width independent of the screen's resolution, so the lines
    // stay wider than the 180 pixel box.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    m_memo->setFont(font);
    m_memo->resize(180, 97);
    const QStringList lines = {"secondi viene generato il file ~/voltrun.txt ",
                               "secondi viene generato il file C:\\voltrun.txt ",
                               "un programma per notebook anti-interruzione di corrente"};
    m_memo->setLines(lines);
    QCoreApplication::processEvents();
    // Stops at the empty block that setLines leaves at the end; that block has no wrapped row and
    // would fail the line count check below.
    for (QTextBlock block = m_memo->document()->firstBlock(); block.isValid() && !block.text().isEmpty();
         block = block.next()) {
        SCOPED_TRACE(block.text().toStdString());
        const QTextLayout* layout = block.layout();
        ASSERT_GT(layout->lineCount(), 1) << "the line is wider than the box";
        // The last row is left out because it ends with the paragraph and not at a break; with two
        // rows only row 0 is checked.
        for (int i = 0; i + 1 < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Start plus length minus one is the row's last character. A row "secondi " has start
            // 0 and length 8, so index 7 must be the blank.
            EXPECT_EQ(block.text().at(line.textStart() + line.textLength() - 1), u' ') << "line " << i;
        }
    }
}

// Each line as the box shows it, block by block.
QStringList shownLines(const QPlainTextEdit& edit)
{
    // Rows are cut by start and length, so the blank at a wrap stays with the row it ends. The
    // empty last block counts as a row too.
    QStringList shown;
    for (QTextBlock block = edit.document()->firstBlock(); block.isValid(); block = block.next())
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            shown.append(
                block.text().mid(block.layout()->lineAt(i).textStart(), block.layout()->lineAt(i).textLength()));
    return shown;
}

struct BreakCase {
    const char* name;
    int width;
    QStringList lines;
};

void PrintTo(const BreakCase& row, std::ostream* out) { *out << row.name; }

class TMemoBreaks : public TMemoWindow, public testing::WithParamInterface<BreakCase> {
protected:
    // The memo and a plain text box of Qt's beside it, alike in all but the layout.
    void SetUp() override
    {
        TMemoWindow::SetUp();
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(11);
        m_plain = new QPlainTextEdit(&m_window);
        // The cast gives both list entries one type, so the loop can treat the two boxes alike.
        for (QPlainTextEdit* edit : {static_cast<QPlainTextEdit*>(m_memo), m_plain}) {
            edit->setFont(font);
            edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            edit->resize(GetParam().width, 97);
        }
        m_plain->show();
        m_memo->setLines(GetParam().lines);
        // The closing newline gives the plain box the same empty last block that setLines leaves
        // in the memo; without it the row lists would differ in length.
        m_plain->setPlainText(GetParam().lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        QCoreApplication::processEvents();
    }

    QPlainTextEdit* m_plain = nullptr;
};

// Where the only break chances are blanks, the memo breaks as Qt does: no
// word goes down a line early.
TEST_P(TMemoBreaks, WithBlanksAloneBreakAsAPlainTextBox)
{
    const QStringList memo = shownLines(*m_memo);
    // Unwrapped, there would be one row for each line plus the empty last one. A single line
    // therefore needs at least three rows to show that it wrapped.
    EXPECT_GT(memo.size(), GetParam().lines.size() + 1) << "the lines are wider than the box";
    EXPECT_EQ(memo, shownLines(*m_plain));
}

// Lines moved back to a blank can make a paragraph a line longer; the size
// the layout reports, in lines, must count it.
TEST_P(TMemoBreaks, ReportedSizeCountsTheLinesShown)
{
    // These lines go after the ones SetUp has put in, so the count covers both texts at the width
    // of the current table row.
    m_memo->setLines({QStringLiteral("secondi viene generato il file ~/voltrun.txt C:\\voltrun.txt /dev/null"),
                      QStringLiteral("un programma per notebook anti-interruzione di corrente anti-interruzione")});
    QCoreApplication::processEvents();
    const QSizeF size = m_memo->document()->documentLayout()->documentSize();
    EXPECT_EQ(size.height(), qreal(shownLines(*m_memo).size()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TMemoBreaks, testing::Values(
    BreakCase{"HelpText", 209, {"Questo programma consente di verificare la ",
                                "durata di una batteria per notebook anche ",
                                "in assenza dell'utente. Ad intervalli di trenta "}},
    BreakCase{"Narrow", 120, {"Alla successiva riattivazione del sistema premere subito il tasto <Ferma>."}},
    BreakCase{"LongWords", 90, {"registrazione registrazione contenente contenente l'orario"}}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// Counts the timer events that reach the memo or anything inside it: the
// caret blink is one of them.
class MemoTimerEvents : public QObject {
public:
    // A filter on the application object sees events before their receivers do, so timers on the
    // viewport or other inner objects are noticed as well.
    explicit MemoTimerEvents(QObject* memo)
        : m_memo(memo)
    {
        qApp->installEventFilter(this);
    }
    ~MemoTimerEvents() override { qApp->removeEventFilter(this); }

    int during(int milliseconds)
    {
        m_count = 0;
        QTest::qWait(milliseconds);
        return m_count;
    }

    // Climbs from the receiver through its parents and counts the event once if the memo is among
    // them. Returning false lets the event go on; true would swallow it and stop the very timers
    // being watched.
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            for (QObject* o = receiver; o; o = o->parent())
                if (o == m_memo) {
                    ++m_count;
                    break;
                }
        return false;
    }

private:
    QObject* m_memo;
    int m_count = 0;
};

class TMemoCaret : public TMemoWindow {
protected:
    // The flash time is saved before anything can fail. The focus is dropped and given back last,
    // so that the blinking under test starts with both the 200 ms flash time and the 300 ms
    // timeout in place.
    void SetUp() override
    {
        m_flashTime = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(200);
        TMemoWindow::SetUp();
        m_memo->clearFocus();
        setCaretBlinkTimeout(*m_memo, 300);
        m_memo->setFocus(Qt::TabFocusReason);
    }
    // The flash time belongs to the whole application and would otherwise carry over into later
    // tests.
    void TearDown() override { QApplication::setCursorFlashTime(m_flashTime); }

    // Looks for one dark pixel within the caret's rectangle. It is called while the memo is still
    // empty, so no letter can be taken for the caret.
    bool caretDrawn()
    {
        const QImage shot = m_memo->viewport()->grab().toImage();
        // Clipping to the image keeps pixelColor from being asked for a point outside it.
        const QRect caret = m_memo->cursorRect() & shot.rect();
        for (int y = caret.top(); y <= caret.bottom(); ++y)
            for (int x = caret.left(); x <= caret.right(); ++x)
                if (shot.pixelColor(x, y).lightness() < 100)
                    return true;
        return false;
    }

    int m_flashTime = 0;
};

TEST_F(TMemoCaret, StopsBlinkingWhenIdleAndResumesOnAKey)
{
    MemoTimerEvents timerEvents(m_memo);
    EXPECT_TRUE(caretBlinking(*m_memo));
    // A flash time of 200 ms means a change every 100 ms, so 250 ms has room for two and one is
    // enough.
    EXPECT_GE(timerEvents.during(250), 1) << "blinks at first";

    // With the 250 ms already counted, about 500 ms have passed since the focus came, well beyond
    // the 300 ms timeout.
    QTest::qWait(250);
    EXPECT_FALSE(caretBlinking(*m_memo));
    EXPECT_EQ(timerEvents.during(600), 0) << "no wakeups once idle";
    // Looks at 0, 70 and 140 ms: a caret that still blinked would be hidden for 100 ms in each
    // 200, and no such gap fits between these looks.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(caretDrawn()) << "steady caret, look " << i;
        QTest::qWait(70);
    }

    key(Qt::Key_A);
    EXPECT_TRUE(caretBlinking(*m_memo));
    EXPECT_GE(timerEvents.during(250), 1) << "blinks again after input";
    EXPECT_EQ(QApplication::cursorFlashTime(), 200);
}

TEST_F(TMemoCaret, LeavingGivesBackTheFlashTimeAndComingBackBlinks)
{
    MemoTimerEvents timerEvents(m_memo);
    // Past the 300 ms timeout, so the memo loses the focus while its caret is steady; the flash
    // time must be back at 200 once it has.
    QTest::qWait(450);
    ASSERT_FALSE(caretBlinking(*m_memo));
    m_buttons[0]->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(QApplication::cursorFlashTime(), 200);

    m_memo->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(caretBlinking(*m_memo));
    EXPECT_GE(timerEvents.during(250), 1);
}

}
