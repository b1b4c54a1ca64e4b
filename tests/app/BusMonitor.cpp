#include "BusMonitor.h"

#include <QTest>

BusMonitor::BusMonitor(const QString& rule)
{
    m_monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--session"), rule});
    // The bus tells a new monitor that it has lost its own name.
    m_ready = m_monitor.waitForStarted()
        && QTest::qWaitFor([this] { return seen().contains(QLatin1String("member=NameLost")); }, 5000);
}

BusMonitor::~BusMonitor()
{
    m_monitor.kill();
    m_monitor.waitForFinished();
}

int BusMonitor::count(const QString& member)
{
    return int(seen().count(QStringLiteral("member=") + member + QLatin1Char('\n')));
}

QString BusMonitor::seen()
{
    m_output += QString::fromUtf8(m_monitor.readAllStandardOutput());
    return m_output;
}
