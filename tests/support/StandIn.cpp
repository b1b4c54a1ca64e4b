#include "StandIn.h"

#include "StandInRecords.h"

#include <QDir>
#include <QFile>
#include <QTest>

StandIn::StandIn(const QString& service, const QString& answer, const QString& busAddress)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!busAddress.isEmpty()) {
        // Starts from a copy of the test's own environment, because setProcessEnvironment()
        // replaces all of it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
        m_process.setProcessEnvironment(environment);
    }
    m_process.start(qEnvironmentVariable("INHIBIT_STANDIN"), {service, answer});
    m_ready = m_process.waitForReadyRead(10000)
        && QString::fromUtf8(m_process.readLine().trimmed()) == StandInRecords::ready();
}

StandIn::~StandIn()
{
    m_process.kill();
    m_process.waitForFinished();
}

QStringList StandIn::records()
{
    while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine().trimmed());
        // Has to come before the plain "delay " check, which would match too. "delay pipe:[42]" is
        // kept as "pipe:[42]".
        if (line.startsWith(QStringLiteral("delay pipe:[")))
            m_delayPipe = line.mid(6);
        else if (line.startsWith(QStringLiteral("delay ")))
            m_delayRecords << line.mid(6);
        else if (line.startsWith(QStringLiteral("pipe:[")))
            m_pipe = line;
        else
            m_records << line;
    }
    return m_records;
}

QStringList StandIn::delayRecords()
{
    records();
    return m_delayRecords;
}

bool StandIn::holdsPipe(qint64 pid, const QString& pipe)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        // Every string ends with an empty one, so an empty pipe is ruled out first.
        // symLinkTarget() puts a directory before "pipe:[42]", hence endsWith().
        if (!pipe.isEmpty() && QFile::symLinkTarget(fds.filePath(fd)).endsWith(pipe))
            return true;
    }
    return false;
}

void StandIn::tell(const QByteArray& line)
{
    m_process.write(line + '\n');
    m_process.waitForBytesWritten(1000);
}

bool StandIn::waitForRecords(int count, int timeoutMs)
{
    // Delay records and pipe lines do not count towards the number.
    return QTest::qWaitFor([&] { return records().size() >= count; }, timeoutMs);
}
