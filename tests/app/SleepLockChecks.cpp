/*
 * Finds the main window's buttons and boxes through placeOf, and looks at the screen and at stderr
 * for the program tests.
 */
#include "SleepLockChecks.h"

#include "Form1Places.h"

#include <QTest>

QPoint avviaButton() { return placeOf(QStringLiteral("Button1")).center(); }
QPoint fermaButton() { return placeOf(QStringLiteral("Button2")).center(); }
QRect startStampBox() { return placeOf(QStringLiteral("Label6")); }
QRect clockBox() { return placeOf(QStringLiteral("Label2")); }

int warnings(ProgramProcess& program)
{
    return program.linesStartingWith(QStringLiteral("voltrun: cannot keep the system awake: "));
}

bool changes(const XWindow& window, const QRect& box, const QImage& before, int timeoutMs)
{
    // before must be cropped to the same box: images of different sizes count as changed at once.
    return QTest::qWaitFor([&] { return window.grab().copy(box) != before; }, timeoutMs);
}
