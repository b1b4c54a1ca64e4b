#include "BusConnector.h"

#include <QDBusError>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString connectionName(BusConnector::Bus bus)
{
    return bus == BusConnector::Bus::Session ? QStringLiteral("voltrun-session") : QStringLiteral("voltrun-system");
}

// The address libdbus would take, short of launching a session bus of its
// own through dbus-launch, which a lock for the desktop has no use for.
QString addressOf(BusConnector::Bus bus)
{
    if (bus == BusConnector::Bus::System) {
        const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
        return address.isEmpty() ? QStringLiteral("unix:path=/var/run/dbus/system_bus_socket") : address;
    }
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!address.isEmpty() || runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return address;
    const QByteArray path = QUrl::toPercentEncoding(runtime + QStringLiteral("/bus"), "/*", "~");
    return QStringLiteral("unix:path=") + QString::fromLatin1(path);
}

// The socket that the address's first entry names, when it is a Unix one;
// an abstract name starts with a zero byte.
QByteArray unixSocketOf(const QString& address)
{
    const QString entry = address.section(QLatin1Char(';'), 0, 0);
    if (!entry.startsWith(QStringLiteral("unix:")))
        return {};
    for (const QString& pair : entry.mid(5).split(QLatin1Char(','))) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        const QByteArray value = QByteArray::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toLatin1());
        if (key == QStringLiteral("path"))
            return value;
        if (key == QStringLiteral("abstract"))
            return QByteArray(1, '\0') + value;
    }
    return {};
}

// Waits, from the event loop, for any answer to the first line of the
// bus's greeting.
class Probe : public QObject {
public:
    Probe(int fd, QObject* context, BusConnector::Done done)
        : QObject(context)
        , m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read)
        , m_done(std::move(done))
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Probe::readable);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            finish(QStringLiteral("no answer from the bus within %1 ms").arg(BusConnector::answerTimeoutMs));
        });
        m_timer.setSingleShot(true);
        m_timer.start(BusConnector::answerTimeoutMs);
    }

    ~Probe() override
    {
        m_notifier.setEnabled(false);
        close(m_fd);
    }

private:
    void readable()
    {
        char byte;
        const ssize_t got = recv(m_fd, &byte, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got > 0)
            finish({});
        else
            finish(got == 0 ? QStringLiteral("the bus closed the connection")
                            : QString::fromLocal8Bit(strerror(errno)));
    }

    void finish(const QString& error)
    {
        m_notifier.setEnabled(false);
        m_timer.stop();
        deleteLater();
        m_done(error);
    }

    int m_fd;
    QSocketNotifier m_notifier;
    QTimer m_timer;
    BusConnector::Done m_done;
};

void probe(const QString& address, const QByteArray& socketName, QObject* context, BusConnector::Done done)
{
    sockaddr_un peer = {};
    peer.sun_family = AF_UNIX;
    if (socketName.size() >= qsizetype(sizeof peer.sun_path))
        return done(address + QStringLiteral(": socket name too long"));
    std::memcpy(peer.sun_path, socketName.constData(), size_t(socketName.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(socketName.size()));
    const QByteArray greeting = QByteArray("\0AUTH EXTERNAL ", 15) + QByteArray::number(getuid()).toHex() + "\r\n";

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&peer), length) != 0
        || send(fd, greeting.constData(), size_t(greeting.size()), MSG_NOSIGNAL) != greeting.size()) {
        const QString error = address + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
        if (fd >= 0)
            close(fd);
        return done(error);
    }
    new Probe(fd, context, std::move(done));
}

void connectInThread(const QString& address, const QString& name, QObject* context, BusConnector::Done done)
{
    QThread* thread = QThread::create([address, name] { QDBusConnection::connectToBus(address, name); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, context, [name, done] {
        const QDBusConnection connection(name);
        if (connection.isConnected())
            return done({});
        const QString error = connection.lastError().message();
        QDBusConnection::disconnectFromBus(name);
        done(error);
    });
    thread->start();
}

}

void BusConnector::open(Bus bus, QObject* context, Done done)
{
    const QString name = connectionName(bus);
    if (QDBusConnection(name).isConnected())
        return done({});
    // A connection of this name that the bus has dropped since it was made:
    // closed, so that it can be made anew.
    QDBusConnection::disconnectFromBus(name);

    const QString address = addressOf(bus);
    if (address.isEmpty())
        return done(QStringLiteral("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"));
    const QByteArray socketName = unixSocketOf(address);
    if (socketName.isEmpty())
        return connectInThread(address, name, context, std::move(done));
    probe(address, socketName, context, [address, name, context, done](const QString& error) {
        if (!error.isEmpty())
            return done(error);
        connectInThread(address, name, context, done);
    });
}

QDBusConnection BusConnector::connection(Bus bus) { return QDBusConnection(connectionName(bus)); }
