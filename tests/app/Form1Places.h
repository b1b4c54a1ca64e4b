#pragma once

#include <QRect>
#include <QString>

// Where a control of the main window lies in its client area, as
// app/Form1.def places it.
QRect placeOf(const QString& name);
