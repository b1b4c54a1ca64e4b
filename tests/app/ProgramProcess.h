#pragma once

#include "XWindow.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// The real program, started as a user would start it: on X, in the C
// locale, with HOME (where the recording file lives) where the test says.
// It is killed when the test is done with it.
class ProgramProcess {
public:
    enum class StandardError { Read, Closed };

    // VOLTRUN_BINARY unless another program is given. A system bus address
    // replaces the environment's.
    explicit ProgramProcess(const QString& home, const QString& program = voltrunBinary(),
                            const QStringList& arguments = {}, StandardError standardError = StandardError::Read,
                            const QString& systemBus = QString());
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    static QString voltrunBinary();

    XWindow window();
    void signal(int number);
    // The exit code, or -1 after a crash or when it did not end in time.
    int waitForExit(int timeoutMs = 10000);

    // All it has written so far.
    QString standardError();
    QString standardOutput();

private:
    QProcess m_process;
    QString m_standardError;
    QString m_standardOutput;
};
