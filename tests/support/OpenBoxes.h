#pragma once

#include <QApplication>
#include <QMessageBox>

// How many message boxes stand open, as the user sees them.
inline int openBoxes()
{
    int open = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(window) && window->isVisible())
            ++open;
    return open;
}
