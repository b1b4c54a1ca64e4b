/*
 * Runs the processes behind a test's bus and keeps their addresses. A way that starts with
 * "daemon" runs dbus-daemon alone on the socket "bus"; one that contains "relay" first runs a
 * daemon on "upstream", then the player on "bus"; other ways run just the player. A process counts
 * as ready once it has printed a non-empty line, for which it gets 10 seconds. Destruction kills
 * whatever still runs.
 */
#include "OwnBus.h"

#include <QFile>

#include <csignal>

namespace {

void signalProcess(const QProcess& process, int number)
{
    // Never 0, which would signal the whole process group.
    if (process.processId() > 0)
        ::kill(pid_t(process.processId()), number);
}

void end(QProcess& process)
{
    signalProcess(process, SIGCONT);
    process.kill();
    process.waitForFinished();
}

}

OwnBus::OwnBus(const QString& ways)
{
    const QString socket = m_dir.filePath(QStringLiteral("bus"));
    if (ways.startsWith(QStringLiteral("daemon"))) {
        m_limit = ways == QStringLiteral("daemon-full") ? "<limit name=\"max_connections_per_user\">1</limit>" : "";
        m_ready = startDaemon(socket, m_limit);
        return;
    }
    QStringList arguments{socket, ways};
    if (ways.contains(QStringLiteral("relay"))) {
        const QString upstream = m_dir.filePath(QStringLiteral("upstream"));
        if (!startDaemon(upstream, {}))
            return;
        arguments << upstream;
        m_upstream = QStringLiteral("unix:path=") + upstream;
    }
    // For a relay, this replaces the daemon's address that startDaemon() stored, so that clients
    // reach the player first.
    m_address = QStringLiteral("unix:path=") + socket;
    m_player.start(qEnvironmentVariable("BAD_BUS"), arguments);
    m_ready = m_player.waitForReadyRead(10000) && !m_player.readLine().trimmed().isEmpty();
}

OwnBus::~OwnBus()
{
    end(m_player);
    end(m_daemon);
}

void OwnBus::signal(int number)
{
    // Behind a relay, the daemon gets the signal while it runs; once it has ended, the player
    // does.
    signalProcess(m_daemon.state() == QProcess::NotRunning ? m_player : m_daemon, number);
}

void OwnBus::signalPlayer(int number) { signalProcess(m_player, number); }

bool OwnBus::restart()
{
    end(m_daemon);
    // The limit kept from the constructor gives a "daemon-full" bus its limit of 1 again.
    return startDaemon(m_dir.filePath(QStringLiteral("bus")), m_limit);
}

bool OwnBus::startDaemon(const QString& socket, const QByteArray& limit)
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
               + limit
               + "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Flushes the configuration, which dbus-daemon reads as it starts.
    file.close();
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    // --address overrides the configuration's listen element, and the address printed on stdout is
    // what the wait below looks for.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--address=unix:path=") + socket,
                    QStringLiteral("--nofork"), QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForReadyRead(10000))
        return false;
    const QString printed = QString::fromLocal8Bit(m_daemon.readLine().trimmed());
    m_printed = printed;
    // A bus started anew keeps the old address, guid and all, as a user's
    // environment does.
    if (m_address.isEmpty())
        m_address = printed;
    return !printed.isEmpty();
}
