/*
 * Tests TLabel from its line breaking to its pixels. breakLines runs with a made-up measure and
 * needs no font. The painting tests share the TLabelPaint fixture, a green on black label in a
 * grey window; they grab the label's area and look for pixels that differ from the ground.
 * TLabelDraw compares with an image painted here through QPainter. The rest covers the caption's
 * length limit, the number of repaints and AutoSize. The pixel figures rely on DejaVu Sans and
 * Liberation Sans being installed.
 */
#include <window/TLabel.h>

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

using Line = TLabel::Line;

// ---- line breaking, measured at 10 px a character in 100 px ----

struct BreakCase {
    const char* name;
    QString text;
    // Start and length within the text: in "aaaaa bbbbb" the pair {6, 5} is the second word.
    // Blanks dropped at a break belong to no line.
    QList<Line> lines;
};

void PrintTo(const BreakCase& row, std::ostream* out) { *out << row.name; }

class TLabelBreakLines : public testing::TestWithParam<BreakCase> {};

TEST_P(TLabelBreakLines, BreaksBetweenWordsOnly)
{
    // At 10 px a character a line of 100 px holds ten. "aaaa  bbbb" has exactly ten and stays
    // whole; "aaaaa bbbbb" has eleven and breaks at the blank.
    const auto tenEach = [](QStringView text) { return int(text.size()) * 10; };
    // A word wider than the line keeps a line to itself and is not split. A line feed at the end
    // opens an empty last line, so "a\n" gives {2, 0}, and a carriage return before a line feed is
    // left out of both lines.
    EXPECT_EQ(TLabel::breakLines(GetParam().text, 100, tenEach), GetParam().lines);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TLabelBreakLines, testing::Values(
    BreakCase{"empty", "", {{0, 0}}},
    BreakCase{"fits", "abc def", {{0, 7}}},
    BreakCase{"exactlyFull", "aaaa  bbbb", {{0, 10}}},
    BreakCase{"oneOver", "aaaaa bbbbb", {{0, 5}, {6, 5}}},
    BreakCase{"blanksAtBreakDropped", "aaaaa   bbbbb", {{0, 5}, {8, 5}}},
    BreakCase{"tabIsABlank", "aaaaa\tbbbbb", {{0, 5}, {6, 5}}},
    BreakCase{"threeWordsTwoLines", "aaa bbb ccc ddd", {{0, 7}, {8, 7}}},
    BreakCase{"wideWordStaysWhole", "aaaaaaaaaaaa b", {{0, 12}, {13, 1}}},
    BreakCase{"wideWordAfterShort", "a aaaaaaaaaaaa", {{0, 1}, {2, 12}}},
    BreakCase{"leadingBlanksKept", "  ab", {{0, 4}}},
    BreakCase{"trailingBlankKept", "ab ", {{0, 3}}},
    BreakCase{"lineFeed", "ab\ncd", {{0, 2}, {3, 2}}},
    BreakCase{"carriageReturnLineFeed", "ab\r\ncd", {{0, 2}, {4, 2}}},
    BreakCase{"endsInLineFeed", "a\n", {{0, 1}, {2, 0}}}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// ---- painting, read back from the grabbed window ----

const QColor ground(0, 0, 0);
const QColor ink(0, 255, 0);
// Ink, label ground and window have three different colours, so a pixel tells which of them
// painted it.
const QColor windowColour(192, 192, 192);

class TLabelPaint : public testing::Test {
protected:
    void SetUp() override
    {
        QPalette windowPalette = m_window.palette();
        windowPalette.setColor(QPalette::Window, windowColour);
        m_window.setPalette(windowPalette);
        m_window.setAutoFillBackground(true);
        m_window.resize(300, 100);
        m_label = new TLabel(&m_window);
        // AutoSize goes off first; with it on, the label would take its size from the text and
        // lose the geometry set next.
        m_label->setAutoSize(false);
        // The last pixel is at (208, 40), the figures the tests below use. At 16 px a line, the 41
        // px hold two full lines.
        m_label->setGeometry(10, 10, 209, 41);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        font.setBold(true);
        m_label->setFont(font);
        QPalette labelPalette = m_label->palette();
        labelPalette.setColor(QPalette::WindowText, ink);
        m_label->setPalette(labelPalette);
        m_label->setColor(ground);
        m_label->setAlignment(Qt::AlignHCenter);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    // Grabs the window, not the label, so that the parent shows through where the label paints
    // nothing. The image starts at the label's corner, so its coordinates are the label's own.
    QImage image() { return m_window.grab(m_label->geometry()).toImage(); }
    int lineHeight() const { return m_label->lineHeight(); }
    // A word as wide as the given share of the label.
    QString word(double share) const
    {
        // Adds letters until the share is reached, so the result can be up to one M too wide. Two
        // words of 0.6 exceed the label together, while one still fits.
        QString text;
        while (m_label->fontMetrics().horizontalAdvance(text) < share * m_label->width())
            text += u'M';
        return text;
    }

    // The smallest rectangle within area holding every pixel that is not the ground.
    static QRect inkBox(const QImage& image, const QColor& background, QRect area)
    {
        // Clipping keeps pixelColor() within the image; a point outside it would give an invalid
        // colour, which differs from the ground and would count as ink.
        area &= image.rect();
        // Starts out null, and uniting a null rectangle with a pixel gives that pixel. If no ink
        // is found it stays null, which callers test with isEmpty(). Smoothed edge pixels count as
        // ink.
        QRect box;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (image.pixelColor(x, y) != background)
                    box |= QRect(x, y, 1, 1);
        return box;
    }
    QRect band(int line) const { return QRect(0, line * lineHeight(), m_label->width(), lineHeight()); }

    QWidget m_window;
    TLabel* m_label = nullptr;
};

class TLabelFill : public TLabelPaint, public testing::WithParamInterface<bool> {};

TEST_P(TLabelFill, FillsAllFourCornersWithItsColour)
{
    const bool parentColor = GetParam();
    m_label->setParentColor(parentColor);
    m_label->setCaption(QStringLiteral("4/3/07  9:05:07 am"));
    const QImage shot = image();
    // The label has had its own colour since SetUp(), so the true case shows that ParentColor wins
    // over it.
    const QColor expected = parentColor ? windowColour : ground;
    for (const QPoint corner : {QPoint(0, 0), QPoint(208, 0), QPoint(0, 40), QPoint(208, 40)})
        EXPECT_EQ(shot.pixelColor(corner), expected) << corner.x() << "," << corner.y();
}

INSTANTIATE_TEST_SUITE_P(ParentColor, TLabelFill, testing::Bool());

TEST_F(TLabelPaint, TransparentLeavesTheWindowShowing)
{
    m_label->setTransparent(true);
    m_label->setCaption(QStringLiteral("x"));
    EXPECT_EQ(image().pixelColor(0, 0), windowColour);
}

TEST_F(TLabelPaint, AlignmentPlacesTheLine)
{
    m_label->setCaption(QStringLiteral("12:05:07"));
    QRect box = inkBox(image(), ground, band(0));
    // 208 - right() is the free space on the right. The two sides may differ by 2 px, since glyphs
    // do not fill their advance width exactly and an odd remainder can't be halved.
    EXPECT_LE(std::abs(box.left() - (208 - box.right())), 2) << box.left() << " " << box.right();
    // Ink this high up shows that the line sits at the top of the 41 px and is not centred
    // vertically.
    EXPECT_LT(box.top(), 4);

    m_label->setAlignment(Qt::AlignLeft);
    box = inkBox(image(), ground, band(0));
    EXPECT_LE(box.left(), 2);
    EXPECT_GT(208 - box.right(), 60);
}

// Qt's font metrics stop measuring at U+009C; the label measures a caption
// with it in one way for painting, for its size and for its character boxes.
TEST_F(TLabelPaint, ACaptionWithU009CIsPaintedWhereItIsMeasured)
{
    const QString caption = QStringLiteral("Avvio\u009cChiusura");
    m_label->setCaption(caption);
    const QRect box = inkBox(image(), ground, band(0));
    ASSERT_FALSE(box.isEmpty());
    const QRect first = m_label->characterRect(0);
    // The caption is centred here on purpose: a width measured n px short would shift the text by
    // n / 2 against its character box. Flush left, such a difference would not show.
    EXPECT_LE(std::abs(box.left() - first.left()), 2) << box.left() << " " << first.left();

    m_label->setAlignment(Qt::AlignLeft);
    m_label->setAutoSize(true);
    // The label is flush left with AutoSize now, so its width is the measured width of the caption
    // and nothing else.
    EXPECT_EQ(m_label->width(), m_label->fontMetrics().horizontalAdvance(caption));
}

TEST_F(TLabelPaint, TwoWordsTooWideForOneLineTakeTwoCentredLines)
{
    const QString half = word(0.6);
    m_label->setCaption(half + u' ' + half);
    const QImage shot = image();
    QList<QRect> boxes;
    for (int line : {0, 1}) {
        boxes.append(inkBox(shot, ground, band(line)));
        ASSERT_FALSE(boxes[line].isEmpty()) << "line " << line;
        EXPECT_LE(std::abs(boxes[line].left() - (208 - boxes[line].right())), 2) << "line " << line;
    }
    EXPECT_EQ(boxes[1].top() - boxes[0].top(), 16) << "a line of the display font is 16 px high";

    // The words keep the width they got at 209 px, so at 280 px both fit on the first line and the
    // second band has to be empty.
    m_label->setGeometry(10, 10, 280, 41);
    EXPECT_TRUE(inkBox(image(), ground, band(1)).isEmpty());
}

TEST_F(TLabelPaint, WordWiderThanTheLabelIsCutNotSplit)
{
    m_label->setCaption(word(1.5));
    const QImage shot = image();
    const QRect first = inkBox(shot, ground, band(0));
    // Ink in the first and the last column shows the word running up to both edges; the empty
    // second band shows that the rest was cut and not carried over.
    EXPECT_EQ(first.left(), 0);
    EXPECT_EQ(first.right(), 208);
    EXPECT_TRUE(inkBox(shot, ground, band(1)).isEmpty());
}

TEST_F(TLabelPaint, LinesBelowTheBottomEdgeAreCut)
{
    m_label->setGeometry(10, 10, 209, 25);
    const QString half = word(0.6);
    m_label->setCaption(half + u' ' + half);
    // At 25 px high, with lines of 16 px, 9 px are left for the second line, and that strip must
    // have ink.
    const QRect second = inkBox(image(), ground, QRect(0, lineHeight(), 209, 25 - lineHeight()));
    EXPECT_FALSE(second.isEmpty()) << "the top of the second line shows";

    // This grab takes in the whole window, because text painted past the label's edge would not
    // show in image().
    const QImage window = m_window.grab().toImage();
    // The label starts at (10, 10), so this reaches from the window's corner to 30 px below the
    // label, where the rest of the second line would land if it were not cut.
    const QRect around = m_label->geometry().adjusted(-10, -10, 10, 30);
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x)
            if (!m_label->geometry().contains(x, y)) {
                ASSERT_EQ(window.pixelColor(x, y), windowColour) << x << "," << y;
            }
}

struct AccelCase {
    const char* name;
    QString withAccel;
    QString plain;
    bool underlined;
};

void PrintTo(const AccelCase& row, std::ostream* out) { *out << row.name; }

class TLabelAccel : public TLabelPaint, public testing::WithParamInterface<AccelCase> {};

TEST_P(TLabelAccel, AmpersandUnderlinesTheNextCharacter)
{
    m_label->setCaption(GetParam().withAccel);
    const QImage marked = image();
    // With ShowAccelChar off an ampersand is an ordinary character, so "a&b" is drawn as written
    // and can serve as the pattern for "a&&b".
    m_label->setShowAccelChar(false);
    m_label->setCaption(GetParam().plain);
    const QImage plain = image();

    // Both captions should draw the same letters at the same places, so what differs between the
    // two images is the underline alone. A mark that was still counted in the width would shift
    // the letters and widen this box.
    QRect differing;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (marked.pixelColor(x, y) != plain.pixelColor(x, y))
                differing |= QRect(x, y, 1, 1);
    if (!GetParam().underlined) {
        EXPECT_TRUE(differing.isEmpty());
        return;
    }
    ASSERT_FALSE(differing.isEmpty());
    // The baseline lies ascent() px below the top of the line, so a difference above it would mean
    // that the letters themselves had changed.
    EXPECT_GE(differing.top(), m_label->fontMetrics().ascent()) << "only below the baseline";
    const QRect letters = inkBox(plain, ground, band(0));
    EXPECT_GE(differing.left(), letters.left() - 1);
    EXPECT_LE(differing.right(), letters.right() + 1);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TLabelAccel, testing::Values(
    AccelCase{"doubledIsOne", "a&&b", "a&b", false},
    AccelCase{"onlyDoubled", "&&", "&", false},
    AccelCase{"marksNext", "a&bc", "abc", true},
    AccelCase{"marksFirst", "&Ferma", "Ferma", true}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

struct TabCase {
    const char* name;
    QString caption;
    int stops;
};

void PrintTo(const TabCase& row, std::ostream* out) { *out << row.name; }

class TLabelTabs : public TLabelPaint, public testing::WithParamInterface<TabCase> {};

TEST_P(TLabelTabs, TabMovesToTheNextStop)
{
    m_label->setAlignment(Qt::AlignLeft);
    m_label->setGeometry(10, 10, 280, 41);
    m_label->setCaption(GetParam().caption);
    const QFontMetrics metrics = m_label->fontMetrics();
    // Stops lie eight average character widths apart, counted from the label's left edge. With an
    // average of 8 px that is 64, 128 and so on, and "a\t\tb" has its b at 128.
    const int stop = 8 * metrics.averageCharWidth() * GetParam().stops;
    const QString before = GetParam().caption.section(u'\t', 0, 0);
    const QImage shot = image();
    // Two pixels are left free at either end of the gap, for ink that reaches a little past a
    // letter's advance width.
    const int gapFrom = metrics.horizontalAdvance(before) + 2;
    EXPECT_TRUE(inkBox(shot, ground, QRect(gapFrom, 0, stop - 2 - gapFrom, lineHeight())).isEmpty());
    const QRect b = inkBox(shot, ground, QRect(stop - 2, 0, 280 - stop + 2, lineHeight()));
    ASSERT_FALSE(b.isEmpty());
    EXPECT_LE(std::abs(b.left() - stop), 2);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TLabelTabs, testing::Values(
    TabCase{"fromStart", "\tb", 1},
    TabCase{"afterText", "a\tb", 1},
    TabCase{"two", "a\t\tb", 2}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// ---- caption ----

struct CutCase {
    const char* name;
    QString text;
    int length;
};

void PrintTo(const CutCase& row, std::ostream* out) { *out << row.name; }

class TLabelCaptionCut : public testing::TestWithParam<CutCase> {};

TEST_P(TLabelCaptionCut, KeepsAtMost255Characters)
{
    TLabel label;
    label.setCaption(GetParam().text);
    // The length counts UTF-16 units. In the last row 254 letters and one surrogate pair make 256;
    // a cut at 255 would leave half a pair, so the whole pair goes and 254 remain.
    EXPECT_EQ(label.caption(), GetParam().text.left(GetParam().length));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TLabelCaptionCut, testing::Values(
    CutCase{"short", "4/3/07  9:05:07 am", 18},
    CutCase{"exactly255", QString(255, u'x'), 255},
    CutCase{"longer", QString(300, u'x'), 255},
    CutCase{"pairNotSplit", QString(254, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80"), 254}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // False passes the event on, so the label still paints while it is being counted.
        return false;
    }
};

TEST_F(TLabelPaint, RepaintsOnlyWhenTheTextChanges)
{
    PaintCounter counter;
    m_label->installEventFilter(&counter);
    // Cut to 255 characters this equals the caption set in the step before it, so it must cause no
    // repaint: the comparison has to be made with the cut text.
    const QString tail(300, u'x');
    const struct {
        QString text;
        int paints;
    } steps[] = {
        {"9:05:07", 1}, {"9:05:07", 0},          {"9:05:07", 0}, {"9:05:08", 1},
        {"9:05:08", 0}, {QString(255, u'x'), 1}, {tail, 0},
    };
    for (const auto& step : steps) {
        counter.count = 0;
        m_label->setCaption(step.text);
        // setCaption() asks for a repaint that is delivered when events run. The second round
        // picks up events posted during the first, so a late paint is counted in its own step and
        // not in the next.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(counter.count, step.paints) << qPrintable(step.text.left(10));
    }
}

// ---- the same pixels as QPainter::drawText at QFontMetrics' positions ----

struct DrawCase {
    const char* name;
    const char* family;
    int pixelSize;
    bool bold;
    Qt::Alignment alignment;
    QString caption;
    // The breaks are written out by hand, so the expected image does not depend on breakLines().
    QStringList lines;
};

void PrintTo(const DrawCase& row, std::ostream* out) { *out << row.name; }

class TLabelDraw : public TLabelPaint, public testing::WithParamInterface<DrawCase> {};

TEST_P(TLabelDraw, DrawsWhatDrawTextDraws)
{
    const DrawCase& row = GetParam();
    QFont font{QString::fromLatin1(row.family)};
    font.setPixelSize(row.pixelSize);
    font.setBold(row.bold);
    m_label->setFont(font);
    m_label->setAlignment(row.alignment);
    m_label->setCaption(row.caption);

    QImage expected(m_label->size(), QImage::Format_RGB32);
    expected.fill(ground);
    {
        // The inner block ends the painter before the image is compared.
        QPainter painter(&expected);
        painter.setPen(ink);
        painter.setFont(font);
        const QFontMetrics metrics(font);
        int top = 0;
        for (const QString& line : row.lines) {
            const int spare = m_label->width() - metrics.horizontalAdvance(line);
            // Whole-number halving puts the odd pixel on the right: a spare of 51 gives a left
            // margin of 25. Trailing blanks count in the advance, so a right-aligned line ending
            // in blanks has its ink short of the edge.
            const int left = row.alignment == Qt::AlignLeft ? 0 : row.alignment == Qt::AlignRight ? spare : spare / 2;
            // drawText() takes the baseline, not the top of the line, hence the ascent.
            painter.drawText(left, top + metrics.ascent(), line);
            top += lineHeight();
        }
    }
    // QImage's comparison treats images of different formats as unequal, so the grab is brought to
    // the format of the expected image first.
    EXPECT_EQ(image().convertToFormat(QImage::Format_RGB32), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TLabelDraw, testing::Values(
    DrawCase{"clock", "DejaVu Sans", 13, true, Qt::AlignHCenter, QStringLiteral("12/23/26  2:32:03 pm"),
             {QStringLiteral("12/23/26  2:32:03 pm")}},
    DrawCase{"recordingOnTwoLines", "DejaVu Sans", 13, true, Qt::AlignHCenter,
             QStringLiteral("4/3/07  9:05:07 am 4/3/07  11:05:37 am"),
             {QStringLiteral("4/3/07  9:05:07 am 4/3/07"), QStringLiteral("11:05:37 am")}},
    DrawCase{"legend", "Liberation Sans", 11, true, Qt::AlignLeft, QStringLiteral("Ultima registrazione:"),
             {QStringLiteral("Ultima registrazione:")}},
    DrawCase{"title", "Liberation Sans", 24, false, Qt::AlignLeft, QStringLiteral("Voltrun 2.0"),
             {QStringLiteral("Voltrun 2.0")}},
    DrawCase{"trailingBlanksRight", "Liberation Sans", 13, false, Qt::AlignRight, QStringLiteral("AVA To.  "),
             {QStringLiteral("AVA To.  ")}},
    DrawCase{"lineFeedCentred", "DejaVu Sans", 13, true, Qt::AlignHCenter, QStringLiteral("nessuna\nregistrazione"),
             {QStringLiteral("nessuna"), QStringLiteral("registrazione")}},
    DrawCase{"notLatin", "DejaVu Sans", 13, true, Qt::AlignHCenter, QStringLiteral("2007\u5e7404\u670803\u65e5  9:05"),
             {QStringLiteral("2007\u5e7404\u670803\u65e5  9:05")}}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

// ---- AutoSize ----

struct SizeCase {
    const char* name;
    QString caption;
    // The text whose width the label should take. It differs from the caption where a mark is not
    // drawn, and for an empty caption, which is measured as one blank.
    QString measured;
};

void PrintTo(const SizeCase& row, std::ostream* out) { *out << row.name; }

class TLabelAutoSize : public testing::TestWithParam<SizeCase> {};

TEST_P(TLabelAutoSize, SizeFollowsTheOneLineText)
{
    // AutoSize is not set here, so this also relies on its being on in a new label.
    TLabel label;
    label.setGeometry(8, 8, 10, 10);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    label.setFont(font);
    label.setCaption(GetParam().caption);
    const QFontMetrics metrics(font);
    // The corner stays at (8, 8) while the 10 by 10 size is replaced. 29 is the height expected of
    // one line of DejaVu Sans at 24 px, and 13 below is the same at 11 px.
    EXPECT_EQ(label.geometry(), QRect(8, 8, metrics.horizontalAdvance(GetParam().measured), 29));

    font.setPixelSize(11);
    // The caption is not set again, so a change of font alone has to bring the new size.
    label.setFont(font);
    const QFontMetrics smaller(font);
    EXPECT_EQ(label.size(), QSize(smaller.horizontalAdvance(GetParam().measured), 13));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TLabelAutoSize, testing::Values(
    SizeCase{"title", "Voltrun 2.0", "Voltrun 2.0"},
    SizeCase{"legend", "Data e ora di avvio:", "Data e ora di avvio:"},
    SizeCase{"accelNotMeasured", "A&vvia", "Avvia"},
    SizeCase{"emptyIsOneBlank", "", " "}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST(TLabelAutoSizeOff, KeepsTheGivenSize)
{
    TLabel label;
    label.setAutoSize(false);
    label.setGeometry(224, 200, 209, 25);
    label.setCaption(QStringLiteral("4/3/07  9:05:07 am"));
    QFont font = label.font();
    // At 30 px the letters need more than the label's 25 px of height, so a label that still
    // followed its text would have to grow here.
    font.setPixelSize(30);
    label.setFont(font);
    EXPECT_EQ(label.geometry(), QRect(224, 200, 209, 25));
}

}
