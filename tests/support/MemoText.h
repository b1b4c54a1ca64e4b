#pragma once

#include <QApplication>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

// A memo's text as its lines, without the empty one after a last line end.
inline QStringList memoLines(const QPlainTextEdit& memo)
{
    const QString text = memo.toPlainText();
    if (text.isEmpty())
        return {};
    QStringList result = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        result.removeLast();
    return result;
}

// The caret blinks while the memo has the focus and nobody holds the
// application's flash time at zero, as the memo does once idle.
inline bool caretBlinking(const QPlainTextEdit& memo)
{
    return memo.hasFocus() && QApplication::cursorFlashTime() >= 2;
}

// Shortens the spell without input after which the memo's caret stops.
inline void setCaretBlinkTimeout(QPlainTextEdit& memo, int milliseconds)
{
    memo.findChild<QTimer*>(QStringLiteral("caretIdleWatch"), Qt::FindDirectChildrenOnly)->setInterval(milliseconds);
}
