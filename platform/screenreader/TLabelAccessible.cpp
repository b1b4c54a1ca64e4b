/*
 * Gives assistive tools a label's caption as static text and as lines. Once create() has made the
 * interface, Qt's queries come to the overrides, which read the label afresh, since no caption or
 * layout is kept here. captionChanged() runs the other way, from the label to the tools. The line
 * queries rest on drawnLine() and the geometry on lineBand(), and both find the lines from the
 * rectangles of the label's characters.
 */
#include "TLabelAccessible.h"

#include "Announcer.h"
#include <window/TLabel.h>

#include <algorithm>

TLabelAccessible::TLabelAccessible(TLabel* label)
    : QAccessibleWidget(label, QAccessible::StaticText)
{
}

QAccessibleInterface* TLabelAccessible::create(const QString& className, QObject* object)
{
    // Qt asks with the object's own class name and then with those of its base classes, so a class
    // derived from TLabel gets here too. The name is what makes the cast below valid; a null
    // result lets Qt go on to other factories.
    if (className != u"TLabel" || !object || !object->isWidgetType())
        return nullptr;
    return new TLabelAccessible(static_cast<TLabel*>(object));
}

QString TLabelAccessible::spokenText(const TLabel* label)
{
    QStringList parts;
    for (const TLabel* legend : label->legends())
        parts.append(legend->shownCaption());
    parts.append(label->shownCaption());
    return parts.join(u' ');
}

void TLabelAccessible::captionChanged(TLabel* label, const QString& before)
{
    if (!QAccessible::isActive())
        return;
    // A label with a name of its own, or with legends, keeps its name when the caption changes, so
    // no change of name is reported for it.
    if (namedByCaption(label)) {
        QAccessibleEvent renamed(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    if (label->announceChanges()) {
        QAccessibleTextUpdateEvent changed(label, 0, before, label->shownCaption());
        QAccessible::updateAccessibility(&changed);
        Announcer::announce(label->window(), spokenText(label));
    }
}

bool TLabelAccessible::namedByCaption(const TLabel* label)
{
    return label->accessibleName().isEmpty() && label->legends().isEmpty();
}

TLabel* TLabelAccessible::label() const { return static_cast<TLabel*>(widget()); }

QString TLabelAccessible::text(QAccessible::Text kind) const
{
    // A name set on the widget wins over the caption. Without one, a label with legends answers
    // with an empty name, not with the widget's default.
    if (kind != QAccessible::Name || !label()->accessibleName().isEmpty())
        return QAccessibleWidget::text(kind);
    return namedByCaption(label()) ? label()->shownCaption() : QString();
}

QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
TLabelAccessible::relations(QAccessible::Relation match) const
{
    auto related = QAccessibleWidget::relations(match);
    if (match & QAccessible::Label) {
        for (TLabel* legend : label()->legends())
            related.append({QAccessible::queryAccessibleInterface(legend), QAccessible::Label});
    }
    // A legend holds no list of the labels it names, so they are looked for among the direct
    // children of the same parent, by asking for their legends. A label without a parent has none.
    if ((match & QAccessible::Labelled) && label()->parentWidget()) {
        for (TLabel* named : label()->parentWidget()->findChildren<TLabel*>(Qt::FindDirectChildrenOnly)) {
            if (named->legends().contains(label()))
                related.append({QAccessible::queryAccessibleInterface(named), QAccessible::Labelled});
        }
    }
    return related;
}

void* TLabelAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

void TLabelAccessible::selection(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = 0;
}

QString TLabelAccessible::text(int startOffset, int endOffset) const
{
    const QString shown = label()->shownCaption();
    // A negative end means the end of the caption. The end is settled first because it bounds the
    // start: with 5 characters, (7, -1) becomes (5, 5) and gives an empty text.
    if (endOffset < 0 || endOffset > shown.size())
        endOffset = int(shown.size());
    startOffset = std::clamp(startOffset, 0, endOffset);
    return shown.mid(startOffset, endOffset - startOffset);
}

std::pair<int, int> TLabelAccessible::drawnLine(int offset) const
{
    const int count = characterCount();
    const int pitch = std::max(1, label()->lineHeight());
    QList<int> lineOf(count, -1);
    // Going backwards lets an undrawn character take the line of the one after it. For "ab cd"
    // broken at the blank, the lines come out as 0 0 1 1 1, so offset 0 gives {0, 2} and offset 3
    // gives {2, 5}.
    for (int i = count - 1; i >= 0; --i) {
        const QRect rect = label()->characterRect(i);
        lineOf[i] = !rect.isNull() ? rect.top() / pitch : i + 1 < count ? lineOf[i + 1] : -1;
    }
    for (int i = 0; i < count; ++i) {
        if (lineOf[i] < 0)
            lineOf[i] = i > 0 ? lineOf[i - 1] : 0;
    }
    // The offset just past the last character belongs to the last line. An empty caption gives {0,
    // 0}, as neither loop below then looks into lineOf.
    offset = std::clamp(offset, 0, std::max(0, count - 1));
    int start = offset;
    while (start > 0 && lineOf[start - 1] == lineOf[offset])
        --start;
    int end = offset;
    while (end < count && lineOf[end] == lineOf[offset])
        ++end;
    return {start, end};
}

QString TLabelAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                       int* endOffset) const
{
    if (boundaryType != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
    if (offset < 0 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    std::tie(*startOffset, *endOffset) = drawnLine(offset);
    return text(*startOffset, *endOffset);
}

QString TLabelAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const
{
    if (boundaryType != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
    // The line before is the one that holds the character just ahead of this line's start. On the
    // first line there is none, which -1 for both offsets says.
    const int lineStart = drawnLine(offset).first;
    if (lineStart <= 0 || offset > characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(lineStart - 1, boundaryType, startOffset, endOffset);
}

QString TLabelAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                          int* endOffset) const
{
    if (boundaryType != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
    // A negative offset stands before the text, so the line after it is the first one; drawnLine()
    // would clamp it to 0 and lead to the second.
    const int lineEnd = offset < 0 ? 0 : drawnLine(offset).second;
    if (lineEnd >= characterCount()) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(lineEnd, boundaryType, startOffset, endOffset);
}

int TLabelAccessible::characterCount() const { return int(label()->shownCaption().size()); }

int TLabelAccessible::drawnLines() const
{
    const int pitch = std::max(1, label()->lineHeight());
    // The last drawn character tells the number of lines; undrawn ones at the end are passed over.
    // A caption with nothing drawn counts as one line, so lineBand() never divides by zero.
    for (int last = characterCount() - 1; last >= 0; --last) {
        const QRect rect = label()->characterRect(last);
        if (!rect.isNull())
            return rect.top() / pitch + 1;
    }
    return 1;
}

QRect TLabelAccessible::lineBand(int offset, int lines) const
{
    QRect local = label()->characterRect(offset);
    const int pitch = label()->lineHeight();
    if (local.isNull() || pitch <= 0)
        return local;
    // Lines that do not all fit keep the character's own rectangle, since equal shares would be
    // narrower than the lines drawn.
    if (lines * pitch > label()->height())
        return local;
    const int line = local.top() / pitch;
    // Multiplying before dividing spreads the remainder, so the bands meet without gaps. A height
    // of 50 with 3 lines gives 0 to 15, 16 to 32 and 33 to 49; the 1 taken off is there because
    // QRect's bottom is inclusive.
    local.setTop(line * label()->height() / lines);
    local.setBottom((line + 1) * label()->height() / lines - 1);
    return local;
}

QRect TLabelAccessible::characterRect(int offset) const
{
    const QRect local = lineBand(offset, drawnLines());
    return local.isNull() ? local : local.translated(label()->mapToGlobal(QPoint(0, 0)));
}

int TLabelAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = label()->mapFromGlobal(point);
    const int lines = drawnLines();
    // Hits are tested against the same bands that characterRect() reports, so the two agree. The
    // lines are counted once, ahead of the loop, because drawnLines() does not depend on the
    // offset.
    for (int offset = 0; offset < characterCount(); ++offset) {
        if (lineBand(offset, lines).contains(local))
            return offset;
    }
    return -1;
}

QString TLabelAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}
