#include "StandIn.h"

#include "StandInRecords.h"

#include <QTest>

StandIn::StandIn(const QString& service, const QString& answer, const QString& busAddress)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!busAddress.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
        m_process.setProcessEnvironment(environment);
    }
    m_process.start(qEnvironmentVariable("INHIBIT_STANDIN"), {service, answer});
    m_ready = m_process.waitForReadyRead(10000) && QString::fromUtf8(m_process.readLine().trimmed()) == StandInRecords::ready();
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
        if (line.startsWith(QStringLiteral("pipe:[")))
            m_pipe = line;
        else
            m_records << line;
    }
    return m_records;
}

bool StandIn::waitForRecords(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return records().size() >= count; }, timeoutMs);
}
