#pragma once

#include "ProgramProcess.h"
#include "XWindow.h"

#include <QImage>
#include <QPoint>
#include <QRect>

// What the tests of the real program's sleep lock look at.
QPoint avviaButton();
QPoint fermaButton();
QRect startStampBox();
QRect clockBox();

// Lines on stderr that say the system may suspend.
int warnings(ProgramProcess& program);

// Whether the box of the window changes from before within timeoutMs.
bool changes(const XWindow& window, const QRect& box, const QImage& before, int timeoutMs);
