#include "BusConnector.h"

#include "BusGreeting.h"

#include <buses/BusAddress.h>

#include <QDBusError>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using Bus = BusConnector::Bus;

QString connectionName(Bus bus)
{
    return bus == Bus::Session ? QStringLiteral("voltrun-session") : QStringLiteral("voltrun-system");
}

QString busName(Bus bus) { return bus == Bus::Session ? QStringLiteral("session") : QStringLiteral("system"); }

// What the window's thread knows of a bus, so that it never has to ask Qt:
// Qt looks a connection up by its name under the lock that a connection
// still being made holds, for as long as its bus keeps silent.
struct Line {
    std::optional<QDBusConnection> connection;
    bool connecting = false;
    // What the caller was told of the connection still being made.
    QString failure;
};

Line& line(Bus bus)
{
    static Line lines[2];
    return lines[int(bus)];
}

// Asked while a connection was being made, and asked again once it is made
// or has failed.
std::vector<std::function<void()>>& waiting()
{
    static std::vector<std::function<void()>> asks;
    return asks;
}

void askAgain()
{
    std::vector<std::function<void()>> asks;
    asks.swap(waiting());
    for (const auto& ask : asks)
        ask();
}

// Connections still being made, read as the process ends.
std::atomic<int> g_connecting = 0;

// Why no connection can be opened while another is still being made and
// has failed its caller: Qt's D-Bus thread waits on it, and everything
// Qt hands to that thread waits with it.
QString heldUpBy(Bus bus)
{
    for (const Bus other : {Bus::Session, Bus::System}) {
        const Line& held = line(other);
        if (!held.connecting || held.failure.isEmpty())
            continue;
        return other == bus
            ? held.failure
            : QStringLiteral("Qt's D-Bus connections wait on the %1 bus (%2)").arg(busName(other), held.failure);
    }
    return {};
}

bool connectingAny() { return line(Bus::Session).connecting || line(Bus::System).connecting; }

// Waits, from the event loop, for the bus to answer its greeting.
class Probe : public QObject {
public:
    using Finished = std::function<void(const QString& error, const QString& addressToConnect)>;

    Probe(const QString& address, QObject* context, Finished finished)
        : QObject(context)
        , m_greeting(address)
        , m_finished(std::move(finished))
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
        m_finished(timedOut.isEmpty() ? m_greeting.error() : timedOut, m_greeting.addressToConnect());
    }

    BusGreeting m_greeting;
    std::optional<QSocketNotifier> m_notifier;
    QTimer m_timer;
    Finished m_finished;
};

// Connects on a thread of its own. A connection that is not made within
// the time limit fails its caller; it may still be made, for the next.
void connectInThread(Bus bus, const QString& address, QObject* context, BusConnector::Done done)
{
    Line& connecting = line(bus);
    connecting.connecting = true;
    connecting.failure.clear();
    ++g_connecting;
    auto made = std::make_shared<std::optional<QDBusConnection>>();
    auto told = std::make_shared<bool>(false);
    const QPointer<QObject> caller = context;
    auto tell = [caller, done, told](const QString& error) {
        if (*told || !caller)
            return;
        *told = true;
        done(error);
    };
    const QString name = connectionName(bus);
    QThread* thread = QThread::create([address, name, made] {
        made->emplace(QDBusConnection::connectToBus(address, name));
        --g_connecting;
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, [bus, name, made, tell] {
        Line& ended = line(bus);
        ended.connecting = false;
        ended.failure.clear();
        QString error;
        if ((*made)->isConnected()) {
            ended.connection = **made;
        } else {
            error = (*made)->lastError().message();
            made->reset();
            QDBusConnection::disconnectFromBus(name);
        }
        tell(error);
        askAgain();
    });
    QTimer::singleShot(BusConnector::answerTimeoutMs, thread, [bus, tell] {
        if (!line(bus).connecting)
            return;
        line(bus).failure =
            QStringLiteral("no answer to the connection within %1 ms").arg(BusConnector::answerTimeoutMs);
        tell(line(bus).failure);
        askAgain();
    });
    thread->start();
}

// A connection that stands for none, made while nothing holds Qt's lock.
const QDBusConnection& none()
{
    static const QDBusConnection connection(QStringLiteral("voltrun-none"));
    return connection;
}

}

void BusConnector::open(Bus bus, QObject* context, Done done)
{
    const QString heldUp = heldUpBy(bus);
    if (!heldUp.isEmpty())
        return done(heldUp);
    const QPointer<QObject> caller = context;
    if (connectingAny()) {
        waiting().push_back([bus, caller, done] {
            if (caller)
                open(bus, caller, done);
        });
        return;
    }
    none();
    const Line& known = line(bus);
    if (known.connection && known.connection->isConnected())
        return done({});
    // A connection that the bus has dropped since it was made is closed,
    // so that it is made anew.
    if (known.connection)
        close(bus);

    const QString address = BusConnector::address(bus);
    if (address.isEmpty())
        return done(QStringLiteral("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"));
    new Probe(address, context, [bus, caller, done](const QString& error, const QString& addressToConnect) {
        if (!error.isEmpty())
            return done(error);
        // Another caller's connection may have been opened, or begun, meanwhile.
        if (connectingAny() || line(bus).connection)
            return open(bus, caller, done);
        connectInThread(bus, addressToConnect, caller, done);
    });
}

void BusConnector::close(Bus bus)
{
    if (connectingAny() || !line(bus).connection)
        return;
    line(bus).connection.reset();
    QDBusConnection::disconnectFromBus(connectionName(bus));
}

QDBusConnection BusConnector::connection(Bus bus)
{
    const Line& known = line(bus);
    return known.connection ? *known.connection : none();
}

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
    // Hidden from Qt, not from the sleep lock, which may still find it
    // answering later without waiting on it.
    if (BusAddress::sessionHiddenFromQt())
        return BusAddress::of(::Bus::Session);
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!address.isEmpty() || runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return address;
    const QByteArray path = QUrl::toPercentEncoding(runtime + QStringLiteral("/bus"), "/*", "~");
    return QStringLiteral("unix:path=") + QString::fromLatin1(path);
}
