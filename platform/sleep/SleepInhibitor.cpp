#include "SleepInhibitor.h"

#include <platform/StandardError.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Grant = SleepLockWay::Grant;

const BusSignal portalResponse{
    {}, {}, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), {}};

const QList<SleepLockWay>& ways() { return SleepLockWay::all(); }

QString nextToken()
{
    static int count = 0;
    return QStringLiteral("voltrun%1").arg(++count);
}

// Where asking again cannot mend it: the service is not on the bus (its
// name's coming asks anew), or there is no bus to ask.
bool worthAskingAgain(const BusReply& reply) { return !reply.serviceUnknown(); }

// Whether the bus itself failed the call, not the service: a later way on
// it would only wait again, and the bus's first answer asks anew.
// A bus that has not answered Hello, or not the owner's question sent
// before the call, is the one that keeps silent, not the service.
bool busFailed(Bus bus, const BusReply& reply, bool ownerTold)
{
    return (reply.timedOut() && (!BusClient::of(bus).ready() || !ownerTold))
        || reply.errorName() == QLatin1String(BusReply::noConnectionName);
}

// A copy of our own, closed on exec, so that no child keeps the lock.
QString takeDescriptor(const BusReply& reply, SleepLockWay::Lock& lock)
{
    const std::optional<int> descriptor = reply.descriptor();
    if (!descriptor) {
        const QString type = reply.signature();
        return type.isEmpty() ? QStringLiteral("no file descriptor in the answer")
                              : QStringLiteral("an answer of type %1, not a file descriptor").arg(type);
    }
    lock.descriptor = fcntl(*descriptor, F_DUPFD_CLOEXEC, 0);
    return lock.descriptor < 0 ? QString::fromLocal8Bit(strerror(errno)) : QString();
}

}

SleepInhibitor::SleepInhibitor(QWidget* window, const QString& name, const QString& reason)
    : QObject(window)
    , m_name(name)
    , m_reason(reason)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &SleepInhibitor::retake);
}

// A lock whose answer is still on its way when the program ends goes with
// the bus connection, or with the descriptor, as the process ends.
SleepInhibitor::~SleepInhibitor() { drop(); }

void SleepInhibitor::hold()
{
    if (m_wanted)
        return;
    m_wanted = true;
    m_warned = false;
    m_lossReported = false;
    m_regainReported = false;
    m_retryMs = firstRetryMs;
    m_retriesLeft = retries;
    watch();
    retake();
}

void SleepInhibitor::release()
{
    if (!m_wanted)
        return;
    m_wanted = false;
    m_retry.stop();
    drop();
}

// Made once, before the first asking, and kept: the daemon has each rule
// before any call that depends on it, and no asking adds or removes one.
void SleepInhibitor::watch()
{
    if (!m_subscriptions.empty())
        return;
    QStringList services;
    for (const SleepLockWay& way : ways()) {
        if (services.contains(way.inhibit.service))
            continue;
        services << way.inhibit.service;
        const QString service = way.inhibit.service;
        m_subscriptions.push_back(BusClient::of(way.bus).watchOwner(
            service, this, [this, service](const QString& owner) { ownerChanged(service, owner); }));
    }
    m_subscriptions.push_back(
        BusClient::of(Bus::Session).subscribe(portalResponse, this, [this](const BusReply& response) {
            portalAnswered(response);
        }));
    for (const Bus bus : {Bus::Session, Bus::System}) {
        BusClient& client = BusClient::of(bus);
        // A bus that answers after the asking gave up on it is asked now.
        connect(&client, &BusClient::becameReady, this, [this, bus] {
            if (m_busFailures.contains(bus))
                anew();
        });
        if (bus == Bus::Session) {
            connect(&client, &BusClient::closed, this, [this] {
                if (m_held && m_held->way->bus == Bus::Session)
                    lost(QStringLiteral("the session bus closed the connection"));
            });
        }
    }
}

void SleepInhibitor::ownerChanged(const QString& service, const QString& owner)
{
    const bool known = m_owners.contains(service);
    const QString before = m_owners.value(service);
    m_owners.insert(service, owner);
    if (!known || owner == before)
        return;
    if (m_held && !before.isEmpty() && m_held->holders.contains(service))
        return lost(before + QStringLiteral(" left the session bus"));
    if (!owner.isEmpty())
        anew();
}

// A service or a bus came: asked at once, with the back-off afresh.
void SleepInhibitor::anew()
{
    if (!m_wanted || m_held)
        return;
    m_retryMs = firstRetryMs;
    m_retriesLeft = retries;
    m_retry.stop();
    retake();
}

void SleepInhibitor::retake()
{
    if (!m_wanted || m_held)
        return;
    if (m_step != none) {
        m_askAgain = true;
        return;
    }
    start();
}

void SleepInhibitor::start()
{
    ++m_attempt;
    m_askAgain = false;
    m_worthAskingAgain = false;
    m_retry.stop();
    m_failures.clear();
    m_busFailures.clear();
    ask(0);
}

void SleepInhibitor::ask(qsizetype way)
{
    m_step = way < ways().size() ? way : none;
    if (m_step == none)
        return noneHeld();
    const int attempt = m_attempt;
    const SleepLockWay& row = ways()[way];
    if (m_busFailures.contains(row.bus))
        return failed(attempt, way, m_busFailures.value(row.bus), false);
    QString token;
    if (row.grant == Grant::Request) {
        registerWithPortal();
        token = nextToken();
        m_portalRequests.insert(token, {attempt, way, false});
    }
    BusClient::of(row.bus).call(
        row.inhibit, row.inhibitArguments(asker(token)), answerTimeoutMs, this,
        [this, attempt, way, token](const BusReply& reply) { granted(attempt, way, reply, token); },
        [this, way, token](const BusReply& reply) {
            m_portalRequests.remove(token);
            grantedLate(way, reply);
        });
}

void SleepInhibitor::granted(int attempt, qsizetype way, const BusReply& reply, const QString& token)
{
    const SleepLockWay& row = ways()[way];
    if (reply.isError()) {
        m_portalRequests.remove(token);
        const bool ofTheBus = busFailed(row.bus, reply, m_owners.contains(row.inhibit.service));
        if (ofTheBus && current(attempt, way))
            m_busFailures.insert(row.bus, reply.errorText());
        return failed(attempt, way, reply.errorText(), !ofTheBus && worthAskingAgain(reply));
    }
    Lock lock;
    lock.way = &row;
    switch (row.grant) {
    case Grant::Request: return named(token, reply.string().value_or(QString()));
    case Grant::Cookie: {
        const std::optional<std::uint32_t> cookie = reply.uint32();
        if (!cookie)
            return failed(attempt, way, QStringLiteral("no cookie in the answer"), true);
        lock.cookie = *cookie;
        lock.holders << row.inhibit.service;
        break;
    }
    case Grant::Descriptor:
        if (const QString error = takeDescriptor(reply, lock); !error.isEmpty())
            return failed(attempt, way, error, true);
        break;
    }
    check(attempt, way, lock, 0);
}

// Granted after its time limit: the asking has moved on, and it goes back.
void SleepInhibitor::grantedLate(qsizetype way, const BusReply& reply)
{
    if (reply.isError())
        return;
    const SleepLockWay& row = ways()[way];
    Lock lock;
    lock.way = &row;
    if (row.grant == Grant::Cookie) {
        if (const std::optional<std::uint32_t> cookie = reply.uint32())
            lock.cookie = *cookie;
        else
            return;
    }
    if (row.grant == Grant::Request) {
        lock.request = reply.string().value_or(QString());
        if (lock.request.isEmpty())
            return;
    }
    // A descriptor goes with the reply, which holds the only copy.
    if (row.grant != Grant::Descriptor)
        row.release(lock);
}

// A portal that does not know handle_token answers on a path of its own,
// which its reply names; its Response may have come already.
void SleepInhibitor::named(const QString& token, const QString& path)
{
    if (!m_portalRequests.contains(token) || path.isEmpty())
        return;
    Pending pending = m_portalRequests.take(token);
    pending.named = true;
    m_portalRequests.insert(path, pending);
    const std::optional<BusReply> early =
        m_earlyResponses.contains(path) ? std::optional(m_earlyResponses.take(path)) : std::nullopt;
    if (std::none_of(m_portalRequests.cbegin(), m_portalRequests.cend(), [](const Pending& p) { return !p.named; }))
        m_earlyResponses.clear();
    if (early)
        return portalAnswered(*early);
    QTimer::singleShot(responseTimeoutMs, this, [this, path] { responseOverdue(path); });
}

void SleepInhibitor::portalAnswered(const BusReply& response)
{
    const QString path = QString::fromUtf8(sd_bus_message_get_path(response.message()));
    const QString portal = m_owners.value(ways()[2].inhibit.service);
    if (!portal.isEmpty() && response.sender() != portal)
        return;
    if (!m_portalRequests.contains(path) || !m_portalRequests.value(path).named) {
        if (std::any_of(m_portalRequests.cbegin(), m_portalRequests.cend(), [](const Pending& p) { return !p.named; }))
            m_earlyResponses.insert(path, response);
        return;
    }
    const Pending pending = m_portalRequests.take(path);
    const std::optional<std::uint32_t> code = response.uint32();
    Lock lock;
    lock.way = &ways()[pending.way];
    lock.request = path;
    if (code != 0u)
        return failed(pending.attempt, pending.way,
                      QStringLiteral("the portal refused the lock (response %1)").arg(code.value_or(2)), true);
    lock.holders << lock.way->inhibit.service;
    check(pending.attempt, pending.way, lock, 0);
}

// The request stays known, so that a Response that comes later is given back.
void SleepInhibitor::responseOverdue(const QString& path)
{
    const auto pending = m_portalRequests.constFind(path);
    if (pending != m_portalRequests.cend())
        failed(pending->attempt, pending->way, QStringLiteral("no answer within %1 ms").arg(responseTimeoutMs), true);
}

// A lock counts only when its holder says that it holds: the first check
// whose service is on the bus decides.
void SleepInhibitor::check(int attempt, qsizetype way, Lock lock, qsizetype check)
{
    const SleepLockWay& row = ways()[way];
    if (check == row.checks.size()) {
        if (row.checks.isEmpty() || row.standsUnchecked)
            return answered(attempt, way, lock);
        return refused(attempt, way, lock, QStringLiteral("%1 has left the bus").arg(row.inhibit.service));
    }
    const SleepLockWay::Check& asked = row.checks[check];
    BusClient::of(row.bus).call(
        asked.method, asked.arguments, checkTimeoutMs, this,
        [this, attempt, way, lock, check, service = asked.method.service](const BusReply& reply) mutable {
            if (reply.serviceUnknown())
                return this->check(attempt, way, lock, check + 1);
            if (reply.isError())
                return refused(attempt, way, lock, reply.errorText());
            if (!reply.boolean().value_or(false))
                return refused(attempt, way, lock,
                               QStringLiteral("granted, but %1 says that nothing holds").arg(service));
            if (!lock.holders.contains(service))
                lock.holders << service;
            answered(attempt, way, lock);
        });
}

// Newer portals learn the app id so, once per connection; older ones
// answer with an error, unread.
void SleepInhibitor::registerWithPortal()
{
    BusClient& session = BusClient::of(Bus::Session);
    if (session.ready() && m_registeredAs == session.uniqueName())
        return;
    m_registeredAs = session.uniqueName();
    const QByteArray appId = QGuiApplication::desktopFileName().toUtf8();
    session.send(SleepLockWay::portalRegistry(),
                 [appId](sd_bus_message* call) { return sd_bus_message_append(call, "sa{sv}", appId.constData(), 0); });
}

// Whether this way is the one being asked now.
bool SleepInhibitor::current(int attempt, qsizetype way) const { return attempt == m_attempt && way == m_step; }

void SleepInhibitor::failed(int attempt, qsizetype way, const QString& why, bool worthAskingAgain)
{
    if (!current(attempt, way))
        return;
    m_failures << QLatin1String(ways()[way].name) + QStringLiteral(": ") + why;
    m_worthAskingAgain = m_worthAskingAgain || worthAskingAgain;
    if (!m_wanted) {
        m_step = none;
        return;
    }
    ask(way + 1);
}

void SleepInhibitor::refused(int attempt, qsizetype way, const Lock& lock, const QString& why)
{
    lock.way->release(lock);
    failed(attempt, way, why, true);
}

// What arrives after the run has ended, or after the asking moved on to the
// next way, goes back at once: the one that gave it has answered by now.
// Only a run that holds nothing and asks nothing keeps it.
void SleepInhibitor::answered(int attempt, qsizetype way, const Lock& lock)
{
    if (current(attempt, way))
        m_step = none;
    if (m_wanted && !m_held && m_step == none)
        keep(lock);
    else
        lock.way->release(lock);
}

// Every way was asked and none holds: said once per run. Asked again where
// a service on the bus refused, a few times, backing off; otherwise only
// when a service or a bus comes.
void SleepInhibitor::noneHeld()
{
    if (!m_wanted || m_held)
        return;
    if (!m_warned) {
        m_warned = true;
        StandardError::writeLine(
            (QStringLiteral("cannot keep the system awake: ") + m_failures.join(QStringLiteral("; "))).toStdString());
    }
    if (m_askAgain)
        return start();
    if (!m_worthAskingAgain || m_retriesLeft == 0)
        return;
    --m_retriesLeft;
    m_retry.start(m_retryMs);
    m_retryMs *= 2;
}

void SleepInhibitor::keep(const Lock& lock)
{
    m_held = lock;
    m_retry.stop();
    if ((m_warned || m_lossReported) && !m_regainReported) {
        m_regainReported = true;
        StandardError::writeLine(
            QStringLiteral("the sleep lock is held again (%1)").arg(QLatin1String(lock.way->name)).toStdString());
    }
    if (lock.descriptor >= 0) {
        // The other end closes when logind lets the lock go.
        m_descriptorWatch = new QSocketNotifier(lock.descriptor, QSocketNotifier::Exception, this);
        connect(m_descriptorWatch, &QSocketNotifier::activated, this,
                [this] { lost(QStringLiteral("logind closed the lock")); });
    }
}

void SleepInhibitor::lost(const QString& why)
{
    drop();
    if (!m_lossReported) {
        m_lossReported = true;
        StandardError::writeLine(
            QStringLiteral("the sleep lock was lost (%1); taking it again").arg(why).toStdString());
    }
    m_retryMs = firstRetryMs;
    m_retriesLeft = retries;
    retake();
}

void SleepInhibitor::drop()
{
    delete m_descriptorWatch;
    m_descriptorWatch = nullptr;
    if (m_held)
        m_held->way->release(*m_held);
    m_held.reset();
}

SleepLockWay::Asker SleepInhibitor::asker(const QString& token) const
{
    SleepLockWay::Asker asker;
    asker.name = m_name;
    asker.appId = QGuiApplication::desktopFileName().isEmpty() ? m_name : QGuiApplication::desktopFileName();
    asker.reason = m_reason;
    asker.token = token;
    const WId id = static_cast<QWidget*>(parent())->window()->internalWinId();
    if (id != 0 && QGuiApplication::platformName() == QStringLiteral("xcb")) {
        asker.windowHandle = QStringLiteral("x11:") + QString::number(id, 16);
        asker.windowId = uint(id);
    }
    return asker;
}
