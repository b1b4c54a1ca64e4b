#pragma once

#include "XWindow.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// The real program, started as a user would start it: on X, in the C
// locale, with HOME (where the recording file lives) where the test says.
// It is killed when the test is done with it.
class ProgramProcess {
public:
    enum class StandardError { Read, Closed };

    // VOLTRUN_BINARY unless another program is given. A bus address that
    // is given replaces the environment's.
    explicit ProgramProcess(const QString& home, const QString& program = voltrunBinary(),
                            const QStringList& arguments = {}, StandardError standardError = StandardError::Read,
                            const QString& systemBus = QString(), const QString& sessionBus = QString());
    // The same start, with the environment then changed by adjust.
    ProgramProcess(const QString& home, const QString& program, const QStringList& arguments,
                   const std::function<void(QProcessEnvironment&)>& adjust);
    // The program on the buses the test runs with, or on those given.
    static ProgramProcess onBuses(const QString& home, const QString& systemBus, const QString& sessionBus = QString());
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    static QString voltrunBinary();

    XWindow window(int timeoutMs = 15000);
    qint64 processId() const { return m_process.processId(); }
    void signal(int number);
    // The exit code, or -1 after a crash or when it did not end in time.
    int waitForExit(int timeoutMs = 10000);

    // All it has written so far.
    QString standardError();
    QString standardOutput();
    // Lines on stderr so far that begin with prefix.
    int linesStartingWith(const QString& prefix);

private:
    void start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);

    QProcess m_process;
    QString m_standardError;
    QString m_standardOutput;
};

// Sends a signal to a process while it runs. Never to a process id of 0,
// which would signal the test's whole process group, and with it every
// test that ctest runs beside it.
void signalProcess(const QProcess& process, int number);
