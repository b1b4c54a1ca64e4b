/*
 * Runs the program named by VOLTRUN_BINARY as a child process in an environment prepared for the
 * test, and gives the test its window, its exit code and its stderr. The constructor starts the
 * child and the destructor kills it, so the child lives no longer than the object. Stderr gathers
 * in m_standardError, on which the line counts are based.
 */
#include "VoltrunOnBuses.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <csignal>

const QPoint VoltrunOnBuses::avviaButton(100, 76);
const QPoint VoltrunOnBuses::fermaButton(100, 132);
const QRect VoltrunOnBuses::startStampBox(224, 168, 209, 25);
const QRect VoltrunOnBuses::clockBox(224, 200, 209, 25);

VoltrunOnBuses::VoltrunOnBuses(const QString& home, const QString& systemBus, const QString& sessionBus)
{
    // Variables not replaced below, such as DISPLAY, reach the child from the test's own
    // environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // An empty address leaves the inherited variable as it is instead of setting it to an empty
    // value.
    if (!systemBus.isEmpty())
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
    if (!sessionBus.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
    m_process.setProcessEnvironment(environment);
    m_process.start(qEnvironmentVariable("VOLTRUN_BINARY"), {});
    m_process.waitForStarted();
}

VoltrunOnBuses::~VoltrunOnBuses()
{
    m_process.kill();
    m_process.waitForFinished();
}

XWindow VoltrunOnBuses::window(int timeoutMs) { return XWindow::find(m_process.processId(), timeoutMs); }

void VoltrunOnBuses::signal(int number) { signalProcess(m_process, number); }

int VoltrunOnBuses::waitForExit(int timeoutMs)
{
    if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

int VoltrunOnBuses::warnings() { return linesStartingWith(QStringLiteral("voltrun: cannot keep the system awake: ")); }

int VoltrunOnBuses::linesStartingWith(const QString& prefix)
{
    const QStringList lines = standardError().split(QLatin1Char('\n'));
    // Counts over all output since the start, so a second call includes the lines of the first.
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); }));
}

QString VoltrunOnBuses::standardError()
{
    // Reading drains the process's buffer, so the text is appended: after "a" and a later "b" the
    // result holds both.
    m_standardError += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_standardError;
}

void signalProcess(const QProcess& process, int number)
{
    if (process.processId() > 0)
        ::kill(pid_t(process.processId()), number);
}

bool changes(const XWindow& window, const QRect& box, const QImage& before, int timeoutMs)
{
    // The image in before must be the same box cut from an earlier grab(), since a different size
    // also counts as a change.
    return QTest::qWaitFor([&] { return window.grab().copy(box) != before; }, timeoutMs);
}
