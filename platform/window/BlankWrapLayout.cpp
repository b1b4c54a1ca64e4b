#include "BlankWrapLayout.h"

#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Where a line that Qt ends at `end` should end instead: after the last
// blank before it, or -1 when it ends well or holds no blank to end at.
int blankEnd(const QString& text, int start, int end)
{
    if (end >= text.size() || isBlank(text[end - 1]))
        return -1;
    for (int i = end - 1; i > start; --i) {
        if (isBlank(text[i - 1]))
            return i;
    }
    return -1;
}

bool breaksAtBlanks(const QTextBlock& block)
{
    const QTextLayout* layout = block.layout();
    for (int i = 0; i + 1 < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (blankEnd(block.text(), line.textStart(), line.textStart() + line.textLength()) >= 0)
            return false;
    }
    return true;
}

}

QRectF BlankWrapLayout::blockBoundingRect(const QTextBlock& block) const
{
    // Qt's own layout first: it sets the width, the margin and the options.
    ensureBlockLayout(block);
    if (block.isValid() && block.layout()->lineCount() > 1 && !breaksAtBlanks(block))
        rewrap(block);
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

// Lays the block out again as Qt did, line by line, each line cut back to
// its last blank.
void BlankWrapLayout::rewrap(const QTextBlock& block) const
{
    QTextLayout* layout = block.layout();
    const qreal width = layout->lineAt(0).width();
    const qreal left = layout->lineAt(0).x();
    const int lineCount = layout->lineCount();
    const QString text = block.text();
    qreal top = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        const int end = blankEnd(text, line.textStart(), line.textStart() + line.textLength());
        if (end >= 0)
            line.setNumColumns(end - line.textStart(), width);
        line.setPosition(QPointF(left, top));
        top += line.height();
        if (line.leading() < 0)
            top += std::ceil(line.leading());
    }
    layout->endLayout();
    QTextBlock(block).setLineCount(layout->lineCount());
    if (layout->lineCount() != lineCount)
        emit const_cast<BlankWrapLayout*>(this)->documentSizeChanged(documentSize());
}
