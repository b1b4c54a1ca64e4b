#pragma once

#include "XWindow.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>

// The real program, started on the buses its test runs with (with_buses.sh)
// and a scratch home, and what it says on stderr about its sleep lock.
class VoltrunOnBuses {
public:
    static const QPoint avviaButton;
    static const QPoint fermaButton;
    static const QRect startStampBox;
    static const QRect clockBox;

    // systemBus, sessionBus: in place of the test's own, when not empty.
    VoltrunOnBuses(const QString& home, const QString& systemBus, const QString& sessionBus = QString());
    ~VoltrunOnBuses();
    VoltrunOnBuses(const VoltrunOnBuses&) = delete;
    VoltrunOnBuses& operator=(const VoltrunOnBuses&) = delete;

    XWindow window(int timeoutMs = 15000);
    qint64 processId() const { return m_process.processId(); }
    void signal(int number);
    // The exit code, or -1 after a crash or when it did not end in time.
    int waitForExit(int timeoutMs);

    // Lines on stderr that say the system may suspend.
    int warnings();
    // Lines on stderr that begin with prefix.
    int linesStartingWith(const QString& prefix);
    QString standardError();

private:
    QProcess m_process;
    QString m_standardError;
};

// Sends a signal to a process while it runs. Never to a process id of 0,
// which would signal the test's whole process group, and with it every
// test that ctest runs beside it.
void signalProcess(const QProcess& process, int number);

// Whether the box of the window changes from before within timeoutMs.
bool changes(const XWindow& window, const QRect& box, const QImage& before, int timeoutMs);
