/*
 * Runs the program as a child of strace, which delays its renames, and finds the program's own
 * process id through /proc. Signals go to that id and not to strace, while the exit code and
 * stderr come through strace's process. Until the id is found, signalling does nothing.
 */
#include "SlowRenames.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <csignal>

namespace {

const QString renames = QStringLiteral("rename,renameat,renameat2");

QStringList straceArguments(std::chrono::milliseconds delay)
{
    // The delay comes on entry, so the old file is still in place while a rename waits: 300 ms
    // gives "delay_enter=300ms". The trace goes to /dev/null, apart from the program's stderr.
    return {QStringLiteral("-f"),
            QStringLiteral("-qq"),
            QStringLiteral("-o"),
            QStringLiteral("/dev/null"),
            QStringLiteral("--seccomp-bpf"),
            QStringLiteral("-e"),
            QStringLiteral("trace=") + renames,
            QStringLiteral("-e"),
            QStringLiteral("inject=%1:delay_enter=%2ms").arg(renames).arg(delay.count()),
            ProgramProcess::voltrunBinary()};
}

QList<QByteArray> childrenOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split(' ') : QList<QByteArray>();
}

}

SlowRenames::SlowRenames(const QString& home, std::chrono::milliseconds delay)
    : m_strace(home, QStringLiteral("strace"), straceArguments(delay))
{
    // strace's child once it runs the program; strace makes others of its
    // own first, to see what the kernel lets it do.
    const QString binary = QFileInfo(ProgramProcess::voltrunBinary()).canonicalFilePath();
    QElapsedTimer clock;
    clock.start();
    // After 15 s without a match the id stays 0.
    while (m_program <= 0 && clock.elapsed() < 15000) {
        for (const QByteArray& child : childrenOf(m_strace.processId())) {
            if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(QString::fromLatin1(child))).symLinkTarget() == binary)
                m_program = child.toLongLong();
        }
        if (m_program <= 0)
            QThread::msleep(10);
    }
}

// A program whose tracer is killed runs on, untraced.
SlowRenames::~SlowRenames()
{
    if (m_program > 0)
        ::kill(pid_t(m_program), SIGKILL);
}

void SlowRenames::signal(int number) const
{
    if (m_program > 0)
        ::kill(pid_t(m_program), number);
}

int SlowRenames::waitForExit()
{
    const int code = m_strace.waitForExit();
    // The id may be reused once the program has ended, so the destructor must not kill it; a
    // negative code keeps it.
    if (code >= 0)
        m_program = 0;
    return code;
}
