#include "TMemo.h"

#include "BlankWrapLayout.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    auto* text = new QTextDocument(this);
    text->setDocumentLayout(new BlankWrapLayout(text));
    setDocument(text);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setFocusPolicy(Qt::StrongFocus);

    m_idleWatch.setObjectName(QStringLiteral("caretIdleWatch"));
    m_idleWatch.setSingleShot(true);
    m_idleWatch.setTimerType(Qt::CoarseTimer);
    m_idleWatch.setInterval(caretBlinkTimeoutMs);
    connect(&m_idleWatch, &QTimer::timeout, this, &TMemo::holdBlink);
}

TMemo::~TMemo() { releaseBlink(); }

void TMemo::setLines(const QStringList& lines)
{
    // Not undoable: the text the box starts with is not an edit.
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    // The caret stays where it stood, even when that is the end.
    QTextCursor caret = textCursor();
    const int caretAt = caret.position();
    QTextCursor end(document());
    for (const QString& line : lines) {
        end.movePosition(QTextCursor::End);
        end.insertText(line + QLatin1Char('\n'));
    }
    caret.setPosition(caretAt);
    setTextCursor(caret);
    document()->setUndoRedoEnabled(undo);
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !m_wantReturns) {
        event->ignore();
        return;
    }
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
        // Shift+Enter would start a line inside the paragraph; here every line break is one.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text(),
                        event->isAutoRepeat(), ushort(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool TMemo::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::FocusIn: noteInput(); break;
    case QEvent::FocusOut:
        // No caret to blink without the focus, so nothing to watch.
        m_idleWatch.stop();
        releaseBlink();
        break;
    default: break;
    }
    return QPlainTextEdit::event(event);
}

bool TMemo::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: noteInput(); break;
    default: break;
    }
    return QPlainTextEdit::viewportEvent(event);
}

void TMemo::noteInput()
{
    releaseBlink();
    m_idleWatch.start();
}

// The text control restarts or stops its blink timer whenever the flash
// time changes, and with a flash time of zero its caret stays drawn.
void TMemo::holdBlink()
{
    if (m_blinkHeld || !hasFocus())
        return;
    m_heldFlashTime = QApplication::cursorFlashTime();
    m_blinkHeld = true;
    QApplication::setCursorFlashTime(0);
}

void TMemo::releaseBlink()
{
    if (!m_blinkHeld)
        return;
    m_blinkHeld = false;
    QApplication::setCursorFlashTime(m_heldFlashTime);
}
