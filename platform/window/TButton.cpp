#include "TButton.h"

#include "Dispatch.h"

#include <QKeyEvent>

TButton::TButton(QWidget* parent)
    : QPushButton(parent)
{
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QPushButton::clicked, this, [this] { Dispatch::deliver(m_onClick, this); });
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    // A push button outside a dialog ignores Enter; this one is pressed by it.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter && plain) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
