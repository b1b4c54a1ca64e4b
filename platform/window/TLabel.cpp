/*
 * Draws and measures a caption that may hold tabs, line ends and ampersand marks. The stored
 * caption is first turned into the text shown, that text is broken into lines, and each line is
 * walked run by run between tabs. Sizing and character lookup measure with font metrics, while
 * painting measures with the shaped glyphs it then draws; both go through the same breaking and
 * tab code. Positions handed between these steps count characters of the shown text, not of the
 * caption. Setters that alter the text's extent fit the bounds again before asking for a repaint.
 */
#include "TLabel.h"

#include <QAccessible>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int tabStopChars = 8;

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }
bool isLineEnd(QChar c) { return c == u'\n' || c == u'\r'; }

// Walks a line run by run between tabs; visit(run, offset, x) sees each run
// with the x at which it starts. Returns the width of the whole line. The
// tab stop is asked for only at a tab: it costs a pass over the font.
template <typename TabStop, typename Width, typename Visit>
int walkRuns(QStringView line, TabStop&& tabStop, Width&& widthOf, Visit&& visit)
{
    int x = 0;
    qsizetype runStart = 0;
    // The index runs one past the end so that the last run, which no tab closes, is visited too.
    // Runs may be empty, as between two tabs.
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] != u'\t')
            continue;
        const QStringView run = line.mid(runStart, i - runStart);
        visit(run, int(runStart), x);
        x += widthOf(run);
        // A tab moves to the next stop strictly beyond x. With stops every 40 px, a run ending at
        // 50 continues at 80, and one ending exactly at 80 continues at 120.
        if (i < line.size())
            x = (x / tabStop() + 1) * tabStop();
        runStart = i + 1;
    }
    return x;
}

// The runs of one paint, each shaped once: the same glyphs give its width,
// for breaking and aligning the line, and draw it. Runs are told apart by
// where they stand in the painted text.
class ShapedRuns {
public:
    ShapedRuns(const QFont& font, const QFontMetrics& metrics)
        : m_font(font)
        , m_metrics(metrics)
    {
    }

    int width(QStringView run)
    {
        // QFontMetrics stops measuring at U+009C; so does the label.
        if (run.contains(QChar(0x9c)))
            return m_metrics.horizontalAdvance(run.toString());
        return qRound(shaped(run).lineAt(0).horizontalAdvance());
    }

    void draw(QPainter& painter, QStringView run, int x, int baseline)
    {
        if (run.isEmpty())
            return;
        const QTextLayout& layout = shaped(run);
        // The baseline on the pixel that drawText would put it on.
        layout.draw(&painter, QPointF(x, baseline - layout.lineAt(0).ascent()));
    }

private:
    // Runs are matched by address and length, not by content, so the text they point into must
    // stay alive and unchanged as long as this object is used. The returned reference survives
    // later additions, because the vector holds pointers to the layouts and not the layouts
    // themselves.
    const QTextLayout& shaped(QStringView run)
    {
        for (const Run& known : m_runs) {
            if (known.start == run.data() && known.size == run.size())
                return *known.layout;
        }
        auto layout = std::make_unique<QTextLayout>(run.toString(), m_font);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        // Blanks at the end of a run count towards its width, so that a tab or an alignment after
        // them starts from the right place.
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        layout->setTextOption(option);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        // As wide as QTextLine's fixed-point widths allow: a run never wraps.
        constexpr int unbounded = std::numeric_limits<int>::max() / 256;
        line.setLineWidth(unbounded);
        line.setPosition({0, 0});
        layout->endLayout();
        m_runs.push_back({run.data(), run.size(), std::move(layout)});
        return *m_runs.back().layout;
    }

    struct Run {
        const QChar* start;
        qsizetype size;
        std::unique_ptr<QTextLayout> layout;
    };
    QFont m_font;
    QFontMetrics m_metrics;
    std::vector<Run> m_runs;
};

}

// m_color is taken from the palette as it stands now; a later palette change does not alter it.
TLabel::TLabel(QWidget* parent)
    : QWidget(parent)
    , m_color(palette().color(QPalette::Window))
{
    // It fills all of itself, so nothing behind it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLabel::setCaption(const QString& text)
{
    QString cut = text.left(maxCaptionLength);
    // The cut may fall between the halves of a surrogate pair; the lone first half is dropped,
    // leaving the caption one unit shorter than the limit.
    if (cut.size() == maxCaptionLength && cut.back().isHighSurrogate())
        cut.chop(1);
    // Compared after cutting, so texts that differ only beyond the limit count as the same
    // caption.
    if (cut == m_caption)
        return;
    // The old text must be taken before m_caption changes. The signal goes out last, when caption
    // and bounds are both new.
    const QString before = QAccessible::isActive() ? shownCaption() : QString();
    m_caption = cut;
    adjustBounds();
    update();
    if (QAccessible::isActive())
        emit shownCaptionChanged(before);
}

QList<TLabel*> TLabel::legends() const
{
    QList<TLabel*> labels;
    // A legend deleted since it was set has become null in its QPointer and is left out.
    for (const QPointer<TLabel>& legend : m_legends) {
        if (legend)
            labels.append(legend);
    }
    return labels;
}

void TLabel::setLegends(const QList<TLabel*>& legends)
{
    m_legends.clear();
    for (TLabel* legend : legends)
        m_legends.append(legend);
}

void TLabel::setAlignment(Qt::Alignment horizontal)
{
    // Vertical flags are dropped; lines are laid out from the top.
    horizontal &= Qt::AlignHorizontal_Mask;
    if (horizontal == m_alignment)
        return;
    m_alignment = horizontal;
    update();
}

void TLabel::setAutoSize(bool on)
{
    if (on == m_autoSize)
        return;
    // Switching it on resizes the label at once; switching it off keeps the size it has.
    m_autoSize = on;
    adjustBounds();
}

QColor TLabel::color() const
{
    // The parent's colour is looked up on each call and not stored, so it follows the parent's
    // palette and a change of parent.
    if (!m_parentColor)
        return m_color;
    const QWidget* source = parentWidget() ? parentWidget() : this;
    return source->palette().color(QPalette::Window);
}

void TLabel::setColor(const QColor& color)
{
    // Setting the same colour still matters while the parent's is in use, since it ends that.
    if (color == m_color && !m_parentColor)
        return;
    m_color = color;
    m_parentColor = false;
    update();
}

void TLabel::setParentColor(bool on)
{
    if (on == m_parentColor)
        return;
    m_parentColor = on;
    update();
}

void TLabel::setTransparent(bool on)
{
    if (on == m_transparent)
        return;
    m_transparent = on;
    // The attribute must be the opposite of transparency: left on, Qt would not paint what lies
    // behind before the text is drawn.
    setAttribute(Qt::WA_OpaquePaintEvent, !on);
    update();
}

void TLabel::setShowAccelChar(bool on)
{
    if (on == m_showAccelChar)
        return;
    m_showAccelChar = on;
    adjustBounds();
    update();
}

void TLabel::setAutoSizeWraps(bool on)
{
    if (on == m_autoSizeWraps)
        return;
    m_autoSizeWraps = on;
    adjustBounds();
    update();
}

QSize TLabel::sizeHint() const
{
    QString text = shownText(nullptr);
    // An empty caption is measured as one space, so an auto-sized label keeps the height of a
    // line.
    if (text.isEmpty())
        text = QStringLiteral(" ");
    // When wrapping, the present width is the limit and the height follows from it; otherwise only
    // line ends in the text break it.
    const int wrapWidth = m_autoSizeWraps ? width() : INT_MAX;
    const QList<Line> lines = breakLines(text, wrapWidth, [this](QStringView line) { return lineWidth(line); });
    int widest = 0;
    for (const Line& line : lines)
        widest = std::max(widest, lineWidth(QStringView(text).mid(line.start, line.length)));
    return {widest, int(lines.size()) * lineHeight()};
}

// The design's fonts had lines 1.2 times their pixel size high: 13 px for
// 11 px text, 16 for 13, 29 for 24. The free fonts standing in for them
// run a pixel or two shorter.
int TLabel::lineHeight() const
{
    return std::max(fontMetrics().height(), int(std::lround(QFontInfo(font()).pixelSize() * 1.2)));
}

// The index counts characters of the shown text. The rectangle lies between the widths of the line
// up to and including the character, so a tab covers the gap to its stop. Characters that belong
// to no line, such as line ends and blanks dropped at a break, give an empty rectangle.
QRect TLabel::characterRect(int index) const
{
    const QString text = shownText(nullptr);
    int top = 0;
    for (const Line& line : breakLines(text, width(), [this](QStringView run) { return lineWidth(run); })) {
        if (index >= line.start && index < line.start + line.length) {
            const QStringView shown = QStringView(text).mid(line.start, line.length);
            const int before = lineWidth(shown.left(index - line.start));
            return {lineLeft(lineWidth(shown)) + before, top, lineWidth(shown.left(index - line.start + 1)) - before,
                    lineHeight()};
        }
        top += lineHeight();
    }
    return {};
}

// Fills lines greedily, breaking only between words; a word wider than the limit gets a line to
// itself and runs over. If "aa bb cc" has room for "aa bb", the result is {0, 5} and {6, 2}, the
// blank between them dropped. There is at least one line, even for empty text, and a line end
// closing the text adds an empty line after it.
QList<TLabel::Line> TLabel::breakLines(QStringView text, int width, const WidthOf& widthOf)
{
    QList<Line> lines;
    qsizetype i = 0;
    while (true) {
        qsizetype start = i;
        qsizetype end = i;
        bool hasWord = false;
        // A paragraph that fits whole is one line, and is measured once.
        qsizetype paragraphEnd = i;
        while (paragraphEnd < text.size() && !isLineEnd(text[paragraphEnd]))
            ++paragraphEnd;
        // Jumping to the paragraph's end skips the word loop below.
        if (widthOf(text.mid(start, paragraphEnd - start)) <= width)
            i = paragraphEnd;
        while (i < text.size() && !isLineEnd(text[i])) {
            while (i < text.size() && isBlank(text[i]))
                ++i;
            const qsizetype wordStart = i;
            while (i < text.size() && !isBlank(text[i]) && !isLineEnd(text[i]))
                ++i;
            // Only blanks were left, so i stands at the paragraph's end and they stay in its last
            // line without being measured against the width.
            if (wordStart == i)
                break;
            // The first word of a line is accepted unmeasured, or an overlong one would leave an
            // empty line before it.
            if (hasWord && widthOf(text.mid(start, i - start)) > width) {
                lines.append({int(start), int(end - start)});
                start = wordStart;
            }
            end = i;
            hasWord = true;
        }
        // Blanks at a break are dropped; those that end the paragraph stay.
        lines.append({int(start), int(i - start)});
        if (i >= text.size())
            break;
        // A carriage return and line feed together count as one line end; either alone counts as
        // one too.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        ++i;
    }
    return lines;
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(rect(), color());
    // Whoever builds the window sets the font colour as WindowText.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());

    QList<int> underlined;
    const QString text = shownText(&underlined);
    const QFontMetrics metrics = fontMetrics();
    ShapedRuns runs(font(), metrics);
    // The stop is computed at the first tab and kept for the rest of the paint. Zero can mean "not
    // yet known" because tabStop gives at least 1.
    auto tab = [this, stop = 0]() mutable { return stop ? stop : (stop = tabStop()); };
    const auto widthOf = [&](QStringView line) {
        return walkRuns(
            line, tab, [&](QStringView run) { return runs.width(run); }, [](QStringView, int, int) {});
    };
    const int pitch = lineHeight();
    const int underlineHeight = std::max(1, metrics.lineWidth());
    int top = 0;
    for (const Line& line : breakLines(text, width(), widthOf)) {
        // A line that starts above the bottom edge is still drawn, though it may be cut off.
        if (top >= height())
            break;
        const QStringView shown = QStringView(text).mid(line.start, line.length);
        const int left = lineLeft(widthOf(shown));
        const int baseline = top + metrics.ascent();
        // This second walk finds the widths of the same runs already shaped, so it adds only the
        // drawing.
        walkRuns(
            shown, tab, [&](QStringView run) { return runs.width(run); },
            [&](QStringView run, int offset, int x) {
                runs.draw(painter, run, left + x, baseline);
                for (int index : underlined) {
                    // Turns a position in the whole text into one in this run. For the caption
                    // "A", tab, "&Bc" the underlined index is 2 and the second run's offset is 2,
                    // which gives 0, the B.
                    const int inRun = index - line.start - offset;
                    if (inRun < 0 || inRun >= run.size())
                        continue;
                    const int charLeft = left + x + metrics.horizontalAdvance(run.left(inRun).toString());
                    const int charWidth = metrics.horizontalAdvance(run.at(inRun));
                    painter.fillRect(charLeft, baseline + metrics.underlinePos(), charWidth, underlineHeight,
                                     painter.pen().color());
                }
            });
        top += pitch;
    }
    // Only a screen reader's user can give a label the focus.
    if (hasFocus())
        drawFocusFrame(painter);
}

void TLabel::drawFocusFrame(QPainter& painter) const
{
    QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // An outline drawn with a 1 px pen reaches one pixel past its rectangle's width and height, so
    // both are reduced to keep it inside the label.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TLabel::focusInEvent(QFocusEvent* event)
{
    update();
    QWidget::focusInEvent(event);
}

void TLabel::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void TLabel::changeEvent(QEvent* event)
{
    // Fonts alter the text's extent, so the bounds come before the repaint; a palette or parent
    // can only alter the colours.
    if (event->type() == QEvent::FontChange)
        adjustBounds();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::ParentChange)
        update();
    QWidget::changeEvent(event);
}

void TLabel::adjustBounds()
{
    if (m_autoSize)
        resize(sizeHint());
}

// Drops the ampersand marks and, if a list is given, records where each marked character lands in
// the result. "&Save && e&xit" becomes "Save & exit" with 0 and 8 recorded. A single ampersand at
// the very end vanishes and marks nothing. When marks are switched off the caption is returned as
// it is and the list is left untouched.
QString TLabel::shownText(QList<int>* underlined) const
{
    if (!m_showAccelChar)
        return m_caption;
    QString shown;
    shown.reserve(m_caption.size());
    for (qsizetype i = 0; i < m_caption.size(); ++i) {
        if (m_caption[i] != u'&') {
            shown.append(m_caption[i]);
        } else if (i + 1 < m_caption.size() && m_caption[i + 1] == u'&') {
            shown.append(u'&');
            ++i;
        } else if (underlined && i + 1 < m_caption.size()) {
            underlined->append(int(shown.size()));
        }
    }
    return shown;
}

// At least 1, because walkRuns divides by it.
int TLabel::tabStop() const { return std::max(1, tabStopChars * fontMetrics().averageCharWidth()); }

int TLabel::lineWidth(QStringView line) const
{
    const QFontMetrics metrics = fontMetrics();
    return walkRuns(
        line, [this] { return tabStop(); }, [&](QStringView run) { return metrics.horizontalAdvance(run.toString()); },
        [](QStringView, int, int) {});
}

// Where a line of that width starts, as the alignment places it.
int TLabel::lineLeft(int lineWidth) const
{
    if (!(m_alignment & (Qt::AlignHCenter | Qt::AlignRight)))
        return 0;
    // Negative when the line is wider than the label. With 100 px for a 130 px line, right
    // alignment starts it at -30 and centring at -15, so the overflow is cut off on the left or on
    // both sides.
    const int spare = width() - lineWidth;
    return (m_alignment & Qt::AlignRight) ? spare : spare / 2;
}
