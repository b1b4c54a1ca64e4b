#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A bus of a test's own: a misbehaving socket (bad_bus, named by BAD_BUS),
// a real dbus-daemon, or bad_bus relaying to a real dbus-daemon behind it.
class OwnBus {
public:
    // ways: bad_bus's; "daemon", or "daemon-full" for one whose connection
    // limit the first connection reaches. bad_bus's relay ways get a real
    // dbus-daemon behind them.
    explicit OwnBus(const QString& ways);
    ~OwnBus();
    OwnBus(const OwnBus&) = delete;
    OwnBus& operator=(const OwnBus&) = delete;

    bool ready() const { return m_ready; }
    // As the daemon printed it, with its guid, where there is a daemon.
    QString address() const { return m_address; }
    // The address the daemon last printed: after restart(), with its new guid.
    QString printedAddress() const { return m_printed; }
    // The real dbus-daemon behind a relay.
    QString upstreamAddress() const { return m_upstream; }
    // The daemon, or else the socket's player.
    void signal(int number);
    // The socket's player, whatever stands behind it.
    void signalPlayer(int number);
    // Kills the daemon and starts another at the same place: a bus with a
    // guid of its own.
    bool restart();

private:
    bool startDaemon(const QString& socket, const QByteArray& limit);

    QTemporaryDir m_dir;
    QString m_address;
    QString m_printed;
    QString m_upstream;
    QProcess m_daemon;
    QProcess m_player;
    QByteArray m_limit;
    bool m_ready = false;
};
