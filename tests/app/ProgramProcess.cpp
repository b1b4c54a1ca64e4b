/*
 * Starts a program as a child process with a prepared environment and lets a test find its window,
 * signal it, read its output and wait for its end. Both constructors begin with environmentFor,
 * make their own changes and hand over to start; the destructor kills what still runs. Output is
 * gathered in members, since reading drains the process's buffers.
 */
#include "ProgramProcess.h"

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

// A pipe whose reader has gone, as stderr: each write to it raises SIGPIPE.
void closeStandardError()
{
    // Runs in the child between fork and exec, where only async-signal-safe calls such as pipe,
    // dup2 and close may be made.
    int fds[2];
    if (pipe(fds) == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
    }
}

QProcessEnvironment environmentFor(const QString& home)
{
    // Everything else is inherited, DISPLAY and the bus addresses included.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

}

ProgramProcess::ProgramProcess(const QString& home, const QString& program, const QStringList& arguments,
                               StandardError standardError, const QString& systemBus, const QString& sessionBus)
{
    QProcessEnvironment environment = environmentFor(home);
    // An empty address means keep the inherited one, not clear it.
    if (!systemBus.isEmpty())
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
    if (!sessionBus.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
    if (standardError == StandardError::Closed) {
        // Qt warns on stderr at start-up when this is unset.
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        m_process.setChildProcessModifier(closeStandardError);
    }
    start(program, arguments, environment);
}

ProgramProcess::ProgramProcess(const QString& home, const QString& program, const QStringList& arguments,
                               const std::function<void(QProcessEnvironment&)>& adjust)
{
    // The defaults go in first, so adjust can also remove them, as a test does with
    // QT_QPA_PLATFORM to let the program choose.
    QProcessEnvironment environment = environmentFor(home);
    adjust(environment);
    start(program, arguments, environment);
}

void ProgramProcess::start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    // Must come before start, which hands the environment to the child.
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
    m_process.waitForStarted();
}

ProgramProcess::~ProgramProcess()
{
    // The wait after the kill reaps the child, so no QProcess is destroyed while its process runs.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

ProgramProcess ProgramProcess::onBuses(const QString& home, const QString& systemBus, const QString& sessionBus)
{
    // Returned without a copy or a move, which the deleted copy constructor would forbid.
    return ProgramProcess(home, voltrunBinary(), {}, StandardError::Read, systemBus, sessionBus);
}

QString ProgramProcess::voltrunBinary() { return qEnvironmentVariable("VOLTRUN_BINARY"); }

XWindow ProgramProcess::window(int timeoutMs) { return XWindow::find(m_process.processId(), timeoutMs); }

void ProgramProcess::signal(int number) { signalProcess(m_process, number); }

int ProgramProcess::waitForExit(int timeoutMs)
{
    // Death by a signal is a crash exit and gives -1, so a test that expects 0 also proves that no
    // signal killed the program.
    if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

QString ProgramProcess::standardError()
{
    // Each read takes only what is new; the member keeps the earlier part, so every call returns
    // the whole text.
    m_standardError += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_standardError;
}

QString ProgramProcess::standardOutput()
{
    m_standardOutput += QString::fromLocal8Bit(m_process.readAllStandardOutput());
    return m_standardOutput;
}

int ProgramProcess::linesStartingWith(const QString& prefix)
{
    const QStringList lines = standardError().split(QLatin1Char('\n'));
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); }));
}

void signalProcess(const QProcess& process, int number)
{
    if (process.processId() > 0)
        ::kill(pid_t(process.processId()), number);
}
