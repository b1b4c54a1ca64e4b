// Text colours on a dark palette: the arithmetic, and the window itself
// drawn under Debian's dark high-contrast style (adwaita-qt6).
#include "TestForm1.h"

#include <window/FormLoader.h>
#include <window/ReadableColours.h>
#include <window/TLabel.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <memory>

namespace {

using formtest::TForm1;
using ReadableColours::contrast;

// WCAG 2.x, success criterion 1.4.3 (Contrast, Minimum): text of normal
// size stands out from its ground by at least 4.5:1.
constexpr double wcagNormalText = 4.5;

// The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance. Red has 0.2126 and black
// 0, which gives 0.2626 / 0.05 = 5.25.
struct ContrastCase {
    const char* name;
    QColor a, b;
    double ratio;
};

void PrintTo(const ContrastCase& row, std::ostream* out) { *out << row.name; }

class Contrast : public testing::TestWithParam<ContrastCase> {};

TEST_P(Contrast, IsWcagsRatio)
{
    EXPECT_NEAR(contrast(GetParam().a, GetParam().b), GetParam().ratio, 0.01);
    EXPECT_NEAR(contrast(GetParam().b, GetParam().a), GetParam().ratio, 0.01) << "either way round";
}

// The blue and the legends' black on the dark style's window, as found.
INSTANTIATE_TEST_SUITE_P(Table, Contrast,
                         testing::Values(ContrastCase{"blackOnWhite", Qt::black, Qt::white, 21.0},
                                         ContrastCase{"same", QColor(0x30, 0x30, 0x30), QColor(0x30, 0x30, 0x30), 1.0},
                                         ContrastCase{"blueOnDarkWindow", Qt::blue, QColor(0x30, 0x30, 0x30), 1.54},
                                         ContrastCase{"blackOnDarkWindow", Qt::black, QColor(0x30, 0x30, 0x30), 1.59},
                                         ContrastCase{"redOnBlack", Qt::red, Qt::black, 5.25}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ReadableColours, DarkIsWhereWhiteStandsOutMore)
{
    // The middle grey 0x80 is the close case: its luminance is about 0.216, so white reaches 1.05
    // / 0.266 = 3.9 against it and black 0.266 / 0.05 = 5.3, and it counts as light.
    for (const auto& [ground, dark] : {std::pair(QColor(0x30, 0x30, 0x30), true), std::pair(QColor(Qt::black), true),
                                       std::pair(QColor(0xef, 0xef, 0xef), false), std::pair(QColor(Qt::white), false),
                                       std::pair(QColor(0x80, 0x80, 0x80), false)})
        EXPECT_EQ(ReadableColours::isDark(ground), dark) << ground.name().toStdString();
}

TEST(ReadableColours, LightenedStandsOutAndKeepsItsHue)
{
    const QColor ground(0x30, 0x30, 0x30);
    // Pure blue has a ratio of only 1.54 on this ground, so it cannot come back unchanged.
    const QColor title = ReadableColours::lightened(Qt::blue, ground);
    EXPECT_GE(contrast(title, ground), wcagNormalText);
    EXPECT_GT(title.blue(), title.red()) << "still a blue";
    EXPECT_EQ(ReadableColours::lightened(Qt::yellow, ground), QColor(Qt::yellow)) << "already readable";
}

// The ground of an area is its commonest colour; its text the pixel that
// stands out from that ground the most.
double textContrast(const QImage& shot, const QRect& area)
{
    // Counting by colour serves twice: it finds the ground, and the contrast is then worked out
    // once for each colour instead of once for each pixel.
    QHash<QRgb, int> counts;
    // bottom() and right() of a QRect are the last row and column inside it, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y)];
    QRgb ground = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // value() gives 0 for a colour that was not seen, so the starting ground needs no special
        // case.
        if (it.value() > counts.value(ground))
            ground = it.key();
    }
    // Smoothed edges of letters blend into the ground, so the strongest pixel comes closest to the
    // real text colour. An area without any text stays at 1.0 and fails the 4.5 asked for.
    double most = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        most = std::max(most, contrast(QColor(it.key()), QColor(ground)));
    return most;
}

// Where a control draws its text: a button's and a memo's own frames left out.
QRect textArea(const TForm1& form, const QWidget* control)
{
    // The frame has to stay out: a border that contrasts well would be taken for the text and hide
    // text that cannot be read.
    if (const auto* memo = qobject_cast<const QPlainTextEdit*>(control))
        return QRect(memo->viewport()->mapTo(&form, QPoint(0, 0)), memo->viewport()->size()).adjusted(2, 2, -2, -2);
    const QRect whole(control->mapTo(&form, QPoint(0, 0)), control->size());
    // Leaves the middle half each way: of a button 80 by 24, the 40 by 12 at its centre.
    if (qobject_cast<const QPushButton*>(control))
        return whole.adjusted(whole.width() / 4, whole.height() / 4, -whole.width() / 4, -whole.height() / 4);
    return whole;
}

// The application's style for as long as it lives.
class StyleGuard {
public:
    // The name is kept and not the pointer, because QApplication deletes the old style when a new
    // one is set.
    explicit StyleGuard(const QString& name)
        : m_previous(QApplication::style()->name())
    {
        QApplication::setStyle(name);
    }
    ~StyleGuard() { QApplication::setStyle(m_previous); }
    // A copy would put the previous style back early, when the first of the two went away.
    StyleGuard(const StyleGuard&) = delete;
    StyleGuard& operator=(const StyleGuard&) = delete;

private:
    QString m_previous;
};

const char* const texts[] = {"Label1",  "Label3", "Label4", "Label7", "Label8", "Button1",
                             "Button2", "Memo1",  "Label2", "Label5", "Label6"};

std::unique_ptr<TForm1> shownForm1()
{
    auto form = std::make_unique<TForm1>();
    FormLoader(form.get()).load(QStringLiteral(":/TFORM1"));
    // These three get a caption here so that there is text to measure in them.
    for (const char* box : {"Label2", "Label5", "Label6"})
        form->component<TLabel>(QLatin1String(box))->setCaption(QStringLiteral("4/3/07  9:05:07 am"));
    form->show();
    // EXPECT and not ASSERT, which returns without a value and so cannot be used in a function
    // that returns the form.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The help text's caret is drawn in the style's own colour: no focus, no caret.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    return form;
}

TEST(ReadableColoursOnScreen, EveryTextStandsOutUnderADarkHighContrastStyle)
{
    // The name is looked up first because setStyle() leaves the style as it was when it does not
    // know the name.
    const QString dark = QStringLiteral("Adwaita-HighContrastInverse");
    if (!QStyleFactory::keys().contains(dark, Qt::CaseInsensitive))
        GTEST_SKIP() << "the style " << dark.toStdString() << " is not installed (Debian's adwaita-qt6)";
    // Set before the form is built and declared before it, so the form is gone by the time the old
    // style returns.
    StyleGuard style(dark);
    // On a light palette the measurements below would say nothing about dark ones.
    ASSERT_TRUE(ReadableColours::isDark(QApplication::palette().color(QPalette::Window)));
    const auto form = shownForm1();
    // The picture is of the form alone, so its coordinates are those textArea() maps each control
    // to.
    const QImage shot = form->grab().toImage();
    for (const char* name : texts) {
        const auto* control = qobject_cast<const QWidget*>(form->findComponent(QLatin1String(name)));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_GE(textContrast(shot, textArea(*form, control)), wcagNormalText) << name;
    }
}

// On a light palette the definition's colours stand as they are.
TEST(ReadableColoursOnScreen, ALightPaletteKeepsTheDefinitionsColours)
{
    // The case only means something on a light palette, and it relies on the style of the test run
    // being one.
    ASSERT_FALSE(ReadableColours::isDark(QApplication::palette().color(QPalette::Window)));
    const auto form = shownForm1();
    // The role differs by kind of control: labels draw with WindowText, buttons with ButtonText
    // and the memo with Text.
    struct Row {
        const char* name;
        QPalette::ColorRole role;
        QColor colour;
    };
    for (const Row& row :
         {Row{"Label1", QPalette::WindowText, Qt::blue}, Row{"Label3", QPalette::WindowText, Qt::black},
          Row{"Button1", QPalette::ButtonText, Qt::black}, Row{"Memo1", QPalette::Text, Qt::black},
          Row{"Label5", QPalette::WindowText, Qt::red}}) {
        const auto* control = qobject_cast<const QWidget*>(form->findComponent(QLatin1String(row.name)));
        ASSERT_NE(control, nullptr) << row.name;
        EXPECT_EQ(control->palette().color(row.role), row.colour) << row.name;
    }
}

}
