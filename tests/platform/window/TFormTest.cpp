/*
 * Tests TForm with the TFORM1 definition loaded through FormLoader. The arithmetic of centring and
 * text height is checked in tables without a window; the rest uses the TFormWindow fixture, whose
 * form is loaded but not yet shown, so a test decides how it first comes up. Scrolling and scaling
 * compare the controls' geometry before and after. The outer size 456 by 319 and the controls' far
 * edge at 433 by 273 recur throughout and have to follow the definition.
 */
#include "TestForm1.h"

#include <window/FormLoader.h>
#include <window/TButton.h>
#include <window/TLabel.h>
#include <window/TMemo.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cmath>

namespace {

using formtest::TForm1;

// ---- centring ----

struct CentreCase {
    const char* name;
    QSize screen;
    QPoint at;
};

class TFormCentre : public testing::TestWithParam<CentreCase> {};

TEST_P(TFormCentre, CentresTruncatingAndNeverBelowZero)
{
    // Half of what the screen leaves over, with the fraction dropped: 640 - 456 = 184 gives 92,
    // and 480 - 319 = 161 gives 80. A negative remainder becomes 0 for that direction alone, so a
    // 300 by 600 screen gives (0, 140).
    EXPECT_EQ(TForm::centredPosition(GetParam().screen, QSize(456, 319)), GetParam().at);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TFormCentre, testing::Values(
    CentreCase{"vga", {640, 480}, {92, 80}},
    CentreCase{"svga", {800, 600}, {172, 140}},
    CentreCase{"xga", {1024, 768}, {284, 224}},
    CentreCase{"oddRemainderTruncates", {457, 320}, {0, 0}},
    CentreCase{"exactFit", {456, 319}, {0, 0}},
    CentreCase{"smaller", {400, 300}, {0, 0}},
    CentreCase{"narrowOnly", {300, 600}, {0, 140}}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

class TFormWindow : public testing::Test {
protected:
    void SetUp() override { FormLoader(&m_form).load(QStringLiteral(":/TFORM1")); }

    QWidget* control(const char* name) { return m_form.component<QWidget>(QLatin1String(name)); }

    TForm1 m_form;
};

TEST_F(TFormWindow, CentresAtTheFirstShowingOnly)
{
    // The whole screen counts, not availableGeometry(), so panels and docks do not shift the
    // expected place.
    const QRect screen = m_form.screen()->geometry();
    m_form.show();
    EXPECT_EQ(m_form.pos(), screen.topLeft() + TForm::centredPosition(screen.size(), QSize(456, 319)));
    // The first showing turns position() into poDesigned; after that, a window moved while hidden
    // has to come back where it was put.
    EXPECT_EQ(m_form.position(), TForm::poDesigned);
    m_form.hide();
    m_form.move(10, 20);
    m_form.show();
    EXPECT_EQ(m_form.pos(), QPoint(10, 20));
}

struct ShowCase {
    const char* name;
    // These QWidget functions are not virtual, so the call through the pointer goes past any
    // function of the same name in TForm.
    void (QWidget::*show)();
};

class TFormShowState : public TFormWindow, public testing::WithParamInterface<ShowCase> {};

TEST_P(TFormShowState, ComesUpNormalWhateverWasAsked)
{
    (m_form.*GetParam().show)();
    // Whether the window is already active depends on the platform's timing, so that flag is
    // masked out before the comparison.
    EXPECT_EQ(m_form.windowState() & ~Qt::WindowActive, Qt::WindowNoState);
    EXPECT_TRUE(m_form.isVisible());
    EXPECT_EQ(m_form.frameGeometry().size(), QSize(456, 319)) << "the outer size, frame included";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TFormShowState, testing::Values(
    ShowCase{"normal", &QWidget::show},
    ShowCase{"minimized", &QWidget::showMinimized},
    ShowCase{"maximized", &QWidget::showMaximized},
    ShowCase{"fullScreen", &QWidget::showFullScreen}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(TFormWindow, FocusStartsInTheMemoAndTabCyclesThroughTheThree)
{
    m_form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_form));
    auto* memo = m_form.component<TMemo>("Memo1");
    EXPECT_EQ(QApplication::focusWidget(), memo);
    EXPECT_FALSE(memo->textCursor().hasSelection());

    struct Step {
        Qt::KeyboardModifiers modifiers;
        const char* then;
    };
    // The steps build on each other: each one starts where the last left the focus. Three go
    // forward round to Memo1 and three go back the same way.
    const QList<Step> steps = {{Qt::NoModifier, "Button1"},    {Qt::NoModifier, "Button2"},
                               {Qt::NoModifier, "Memo1"},      {Qt::ShiftModifier, "Button2"},
                               {Qt::ShiftModifier, "Button1"}, {Qt::ShiftModifier, "Memo1"}};
    for (const Step& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, step.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), control(step.then)) << step.then;
    }
    EXPECT_FALSE(memo->textCursor().hasSelection()) << "entering the memo selects nothing";
}

// ---- scrolling ----

struct ScrollCase {
    const char* name;
    QSize client;
    bool horizontal;
    bool vertical;
};

class TFormScroll : public TFormWindow, public testing::WithParamInterface<ScrollCase> {};

TEST_P(TFormScroll, BarsReachTheControlsEdgesAndControlsStay)
{
    // Geometry is relative to the parent widget, so moving the scrolled content as a whole must
    // leave these rectangles as they are.
    const QList<QRect> before = {control("Memo1")->geometry(), control("Label5")->geometry(),
                                 control("Button1")->geometry()};
    m_form.show();
    m_form.resize(GetParam().client);
    QApplication::processEvents();

    const auto* scrollArea = m_form.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(scrollArea, nullptr);
    QScrollBar* horizontal = scrollArea->horizontalScrollBar();
    QScrollBar* vertical = scrollArea->verticalScrollBar();
    // A bar takes room from the other direction. The rows with one bar leave 319 - 273 = 46 px or
    // 456 - 433 = 23 px for it; a thicker bar would call up the second one and fail the row.
    EXPECT_EQ(horizontal->isVisible(), GetParam().horizontal);
    EXPECT_EQ(vertical->isVisible(), GetParam().vertical);
    if (GetParam().horizontal) {
        // A scroll bar's maximum plus its page step is the length of the content. At 300 px wide
        // the page is 300 and the maximum 133, together 433.
        EXPECT_EQ(horizontal->maximum() + horizontal->pageStep(), 433);
    }
    if (GetParam().vertical) {
        EXPECT_EQ(vertical->maximum() + vertical->pageStep(), 273);
    }

    horizontal->setValue(horizontal->maximum());
    vertical->setValue(vertical->maximum());
    const QList<QRect> after = {control("Memo1")->geometry(), control("Label5")->geometry(),
                                control("Button1")->geometry()};
    EXPECT_EQ(after, before);
    // Both bars are at their ends here. The point (209, 41) is taken as the lower right corner of
    // Label5, and mapTo() includes the scroll offset.
    const QPoint shown = control("Label5")->mapTo(&m_form, QPoint(209, 41));
    EXPECT_LE(shown.x(), m_form.width()) << "the right edge can be scrolled into view";
    EXPECT_LE(shown.y(), m_form.height()) << "the bottom edge can be scrolled into view";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TFormScroll, testing::Values(
    ScrollCase{"designed", {456, 319}, false, false},
    ScrollCase{"exactlyEnough", {433, 273}, false, false},
    ScrollCase{"onePixelNarrow", {432, 319}, true, false},
    ScrollCase{"narrow", {300, 319}, true, false},
    ScrollCase{"onePixelLow", {456, 272}, false, true},
    ScrollCase{"low", {456, 150}, false, true},
    ScrollCase{"small", {200, 120}, true, true}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// ---- scaling ----

struct TextHeightCase {
    int pixelsPerInch;
    int textHeight;
};

class TFormTextHeight : public testing::TestWithParam<TextHeightCase> {};

TEST_P(TFormTextHeight, FollowsTheMeasuredHeightOfTheWindowFont)
{
    // The expected heights belong to DejaVu Sans at 13 px. If the system substitutes another font,
    // the table need not hold.
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans")});
    font.setPixelSize(13);
    // For this font the table amounts to 16 * pixelsPerInch / 96: 120 gives 20 and 72 gives 12.
    EXPECT_EQ(TForm::scaledTextHeight(font, 16, 96, GetParam().pixelsPerInch), GetParam().textHeight);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TFormTextHeight, testing::Values(
    TextHeightCase{96, 16}, TextHeightCase{72, 12}, TextHeightCase{120, 20}, TextHeightCase{144, 24},
    TextHeightCase{192, 32}));
// clang-format on

struct Snapshot {
    QWidget* control;
    QRect bounds;
    int pixelSize;
    // The control pointer is compared as well, so two snapshots are equal just when the same
    // controls come in the same order.
    bool operator==(const Snapshot&) const = default;
};

QList<Snapshot> snapshot(const TForm& form)
{
    QList<Snapshot> result;
    for (QObject* component : form.components()) {
        if (auto* control = qobject_cast<QWidget*>(component))
            result.append({control, control->geometry(), control->font().pixelSize()});
    }
    return result;
}

// 1.5 is 144 / 96. lround takes halves away from zero, so 13 becomes 20 and 433 becomes 650.
int scaled(int value) { return int(std::lround(value * 1.5)); }

TEST_F(TFormWindow, At96PixelsPerInchNothingIsScaled)
{
    const QList<Snapshot> before = snapshot(m_form);
    m_form.applyScaling(96);
    EXPECT_EQ(snapshot(m_form), before);
    EXPECT_EQ(m_form.font().pixelSize(), 13);
    EXPECT_EQ(m_form.textHeight(), 16);
}

TEST_F(TFormWindow, At144PixelsPerInchEdgesAndFontsGrowByHalf)
{
    const QList<Snapshot> before = snapshot(m_form);
    m_form.applyScaling(144);
    const QList<Snapshot> after = snapshot(m_form);
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].control->objectName().toStdString());
        const QRect& was = before[i].bounds;
        const QRect& is = after[i].bounds;
        EXPECT_EQ(is.topLeft(), QPoint(scaled(was.x()), scaled(was.y())));
        EXPECT_EQ(after[i].pixelSize, scaled(before[i].pixelSize));
        auto* label = qobject_cast<TLabel*>(before[i].control);
        if (!label || !label->autoSize()) {
            // The far edge is scaled, not the width. A control at 11 with width 11 goes from 17 to
            // 33 and gets width 16, where scaling the width itself would give 17. Labels with
            // AutoSize are left out, as their size comes from their text.
            EXPECT_EQ(is.x() + is.width(), scaled(was.x() + was.width()));
            EXPECT_EQ(is.y() + is.height(), scaled(was.y() + was.height()));
        }
    }
    EXPECT_EQ(m_form.font().pixelSize(), 20);
    EXPECT_EQ(m_form.textHeight(), 24);
    EXPECT_EQ(m_form.pixelsPerInch(), 144);
    EXPECT_EQ(m_form.outerSize(), QSize(456, 319)) << "the window keeps its own size";
    // The content grows to 650 by 410 while the window stays as it was, so the scrolling has to
    // make up the difference.
    EXPECT_EQ(m_form.clientArea()->minimumSize(), QSize(scaled(433), scaled(273)));
}

}
