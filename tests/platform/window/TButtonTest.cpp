/*
 * Presses TButton with real key events and lets a click handler throw. The fixture counts clicks
 * for two buttons while the key goes to their window, so a row proves both that the focused button
 * reacts as expected and that the other stays still. The last test swaps in its own Dispatch
 * exception sink and checks what arrives there.
 */
#include <platform/Exception.h>
#include <window/Dispatch.h>
#include <window/TButton.h>

#include <gtest/gtest.h>

#include <QTest>

namespace {

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int clicks;
};

void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.name; }

// Two buttons in a window; keys go in through the window, so they reach
// whichever button has the focus.
class TButtonKeys : public testing::TestWithParam<KeyCase> {
protected:
    void SetUp() override
    {
        m_window.resize(200, 120);
        for (int i = 0; i < 2; ++i) {
            m_buttons[i] = new TButton(&m_window);
            m_buttons[i]->setGeometry(8, 8 + 56 * i, 185, 41);
            m_buttons[i]->setOnClick([this, i](QObject* sender) {
                EXPECT_EQ(sender, m_buttons[i]);
                ++m_clicks[i];
            });
        }
        m_window.show();
        m_window.activateWindow();
        // Keyboard focus is given out in the active window. Without this wait the key could arrive
        // before setFocus() has taken effect.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    }

    QWidget m_window;
    TButton* m_buttons[2] = {};
    int m_clicks[2] = {};
};

TEST_P(TButtonKeys, OnlyTheFocusedButtonIsPressed)
{
    m_buttons[1]->setFocus();
    QTest::keyClick(m_window.windowHandle(), GetParam().key, GetParam().modifiers);
    EXPECT_EQ(m_clicks[0], 0);
    EXPECT_EQ(m_clicks[1], GetParam().clicks);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TButtonKeys, testing::Values(
    KeyCase{"Return", Qt::Key_Return, Qt::NoModifier, 1},
    KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, 1},
    KeyCase{"Space", Qt::Key_Space, Qt::NoModifier, 1},
    KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, 0},
    KeyCase{"Letter", Qt::Key_A, Qt::NoModifier, 0},
    KeyCase{"AltReturn", Qt::Key_Return, Qt::AltModifier, 0}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST(TButtonDispatch, AnExceptionFromTheHandlerGoesToTheSink)
{
    std::vector<std::string> caught;
    Dispatch::ExceptionSink previous =
        Dispatch::setExceptionSink([&](const std::exception& error) { caught.push_back(error.what()); });
    TButton button;
    button.setOnClick([](QObject*) { throw EInOutError(5, "File access denied"); });
    button.click();
    // The second click shows that the first exception has not left the button or the dispatch
    // stuck.
    button.click();
    // The sink holds a reference to the local vector, so the previous one has to be back in place
    // before the test returns.
    Dispatch::setExceptionSink(std::move(previous));
    EXPECT_EQ(caught, (std::vector<std::string>{"File access denied", "File access denied"}));
}

}
