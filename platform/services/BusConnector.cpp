#include "BusConnector.h"

#include "BusGreeting.h"
#include "SessionBusCheck.h"

#include <QDBusError>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

QString connectionName(BusConnector::Bus bus)
{
    return bus == BusConnector::Bus::Session ? QStringLiteral("voltrun-session") : QStringLiteral("voltrun-system");
}

// Waits, from the event loop, for the bus to answer its greeting.
class Probe : public QObject {
public:
    Probe(const QString& address, QObject* context, BusConnector::Done done)
        : QObject(context)
        , m_greeting(address)
        , m_done(std::move(done))
    {
        if (m_greeting.state() != BusGreeting::State::Waiting) {
            // Answered from the event loop all the same, as a caller expects.
            QTimer::singleShot(0, this, [this] { finish(); });
            return;
        }
        m_notifier.emplace(m_greeting.descriptor(), QSocketNotifier::Read);
        connect(&*m_notifier, &QSocketNotifier::activated, this, [this] {
            m_greeting.readable();
            if (m_greeting.state() != BusGreeting::State::Waiting)
                finish();
        });
        connect(&m_timer, &QTimer::timeout, this, [this] {
            finish(QStringLiteral("no answer from the bus within %1 ms").arg(BusConnector::answerTimeoutMs));
        });
        m_timer.setSingleShot(true);
        m_timer.start(BusConnector::answerTimeoutMs);
    }

private:
    void finish(const QString& timedOut = {})
    {
        if (m_notifier)
            m_notifier->setEnabled(false);
        m_timer.stop();
        deleteLater();
        m_done(timedOut.isEmpty() ? m_greeting.error() : timedOut);
    }

    BusGreeting m_greeting;
    std::optional<QSocketNotifier> m_notifier;
    QTimer m_timer;
    BusConnector::Done m_done;
};

// Connections still being made.
std::atomic<int> g_connecting = 0;

void connectInThread(const QString& address, const QString& name, QObject* context, BusConnector::Done done)
{
    ++g_connecting;
    QThread* thread = QThread::create([address, name] {
        QDBusConnection::connectToBus(address, name);
        --g_connecting;
    });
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

    const QString address = BusConnector::address(bus);
    if (address.isEmpty())
        return done(QStringLiteral("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"));
    new Probe(address, context, [address, name, context, done](const QString& error) {
        if (!error.isEmpty())
            return done(error);
        connectInThread(address, name, context, done);
    });
}

QDBusConnection BusConnector::connection(Bus bus) { return QDBusConnection(connectionName(bus)); }

bool BusConnector::connecting() { return g_connecting.load() > 0; }

void BusConnector::endProcessIfConnecting(int code)
{
    if (!connecting())
        return;
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}

// The address libdbus would take, short of launching a session bus of its
// own through dbus-launch, which a lock for the desktop has no use for.
QString BusConnector::address(Bus bus)
{
    if (bus == Bus::System) {
        const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
        return address.isEmpty() ? QStringLiteral("unix:path=/var/run/dbus/system_bus_socket") : address;
    }
    // The sleep lock may still find it answering later, without waiting on it.
    if (!SessionBusCheck::leftOut().isEmpty())
        return SessionBusCheck::leftOut();
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!address.isEmpty() || runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return address;
    const QByteArray path = QUrl::toPercentEncoding(runtime + QStringLiteral("/bus"), "/*", "~");
    return QStringLiteral("unix:path=") + QString::fromLatin1(path);
}
