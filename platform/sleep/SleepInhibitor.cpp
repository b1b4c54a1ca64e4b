#include "SleepInhibitor.h"

#include <platform/StandardError.h>

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

using Bus = BusConnector::Bus;
using Grant = SleepLockWay::Grant;

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString localPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString localInterface = QStringLiteral("org.freedesktop.DBus.Local");
// The bus's own wait would drop an answer that comes late, and with it the
// means to give that lock back; the wait for an answer is ours instead.
constexpr int untilAnswered = std::numeric_limits<int>::max();

const QList<SleepLockWay>& ways() { return SleepLockWay::all(); }

QString describe(const QDBusError& error) { return error.message().simplified(); }

bool notOnTheBus(const QDBusError& error)
{
    return error.type() == QDBusError::ServiceUnknown
        || error.name() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// Where the portal puts the request, known before it is asked.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

QString nextToken()
{
    static int count = 0;
    return QStringLiteral("voltrun%1").arg(++count);
}

// Its end would wait for Qt's D-Bus thread, held by a connection still
// being made; it is left to the end of the process instead.
void discard(QObject* object, QObject* owner)
{
    if (!object)
        return;
    object->disconnect(owner);
    if (BusConnector::connecting())
        object->setParent(nullptr);
    else
        delete object;
}

// The lock a reply grants, or why it grants none.
QString takeGrant(const SleepLockWay& way, const QDBusMessage& reply, SleepLockWay::Lock& lock)
{
    const QVariant value = reply.arguments().value(0);
    if (way.grant == Grant::Cookie) {
        bool valid = false;
        lock.cookie = value.toUInt(&valid);
        lock.holders << reply.service();
        return valid ? QString() : QStringLiteral("no cookie in the answer");
    }
    // A copy of our own, closed on exec, so that no child keeps the lock.
    lock.descriptor = fcntl(qvariant_cast<QDBusUnixFileDescriptor>(value).fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    return lock.descriptor < 0 ? QString::fromLocal8Bit(strerror(errno)) : QString();
}
}

SleepInhibitor::SleepInhibitor(QWidget* window, const QString& name, const QString& reason)
    : QObject(window)
    , m_name(name)
    , m_reason(reason)
{
    // Runs only while a run wants a lock and holds none.
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &SleepInhibitor::retake);
    // One wait, for the way being asked: the askings of a run without a
    // lock leave no timers behind to wake it for nothing.
    m_answerWait.setSingleShot(true);
    connect(&m_answerWait, &QTimer::timeout, this, [this] {
        if (m_step != none)
            failed(m_attempt, m_step, QStringLiteral("no answer within %1 ms").arg(answerTimeoutMs));
    });
}

// A lock whose answer is still on its way when the program ends goes with
// the bus connection, or with the descriptor, as the process ends.
SleepInhibitor::~SleepInhibitor()
{
    drop();
    for (QObject* watch : std::as_const(m_serviceWatch))
        discard(watch, this);
}

void SleepInhibitor::hold()
{
    if (m_wanted)
        return;
    m_wanted = true;
    m_warned = false;
    m_lossReported = false;
    m_regainReported = false;
    retake();
}

void SleepInhibitor::release()
{
    if (!m_wanted)
        return;
    m_wanted = false;
    m_retry.stop();
    m_retryMs = firstRetryMs;
    drop();
}

void SleepInhibitor::retake()
{
    // A retry already due asks soon enough.
    if (!m_wanted || m_held || m_retry.isActive())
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
    m_retry.stop();
    m_failures.clear();
    m_busFailures.clear();
    ask(0);
}

void SleepInhibitor::ask(qsizetype way)
{
    m_step = way < ways().size() ? way : none;
    if (m_step == none) {
        m_answerWait.stop();
        return noneHeld();
    }
    const int attempt = m_attempt;
    const Bus bus = ways()[way].bus;
    if (m_busFailures.contains(bus))
        return failed(attempt, way, m_busFailures.value(bus));
    m_answerWait.start(answerTimeoutMs);
    // Until the bus answers, a later way on it does not wait for it again.
    m_busFailures.insert(bus, QStringLiteral("no answer from the bus"));
    BusConnector::open(bus, this, [this, attempt, way, bus](const QString& error) {
        if (attempt == m_attempt) {
            if (error.isEmpty())
                m_busFailures.remove(bus);
            else
                m_busFailures.insert(bus, error);
        }
        if (!error.isEmpty())
            return failed(attempt, way, error);
        if (!stillWanted(attempt, way))
            return;
        greet(bus);
        send(attempt, way);
    });
}

void SleepInhibitor::send(int attempt, qsizetype way)
{
    const SleepLockWay& row = ways()[way];
    QDBusConnection bus = BusConnector::connection(row.bus);
    QString request;
    QString token;
    if (row.grant == Grant::Request) {
        token = nextToken();
        request = requestPath(bus, token);
        // Heard before asking, so that no answer can come unheard.
        m_portalRequests.insert(request, {attempt, way, false});
        hearResponses();
    }
    await(bus.asyncCall(row.inhibit(asker(token)), untilAnswered),
          [this, attempt, way, request](const QDBusMessage& reply) { granted(attempt, way, reply, request); });
}

void SleepInhibitor::granted(int attempt, qsizetype way, const QDBusMessage& reply, const QString& request)
{
    const SleepLockWay& row = ways()[way];
    if (reply.type() == QDBusMessage::ErrorMessage) {
        m_portalRequests.remove(request);
        stopHearingWhenDone();
        return failed(attempt, way, describe(QDBusError(reply)));
    }
    if (row.grant == Grant::Request)
        return named(request, qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path());
    Lock lock;
    lock.way = &row;
    const QString error = takeGrant(row, reply, lock);
    if (!error.isEmpty())
        return refused(attempt, way, lock, error);
    check(attempt, way, lock, 0);
}

// A portal that does not know handle_token answers on a path of its own,
// which its reply names; its Response may have come already.
void SleepInhibitor::named(const QString& request, const QString& path)
{
    if (!m_portalRequests.contains(request))
        return;
    Pending pending = m_portalRequests.take(request);
    pending.named = true;
    m_portalRequests.insert(path, pending);
    const QDBusMessage early = m_earlyResponses.take(path);
    if (std::none_of(m_portalRequests.cbegin(), m_portalRequests.cend(), [](const Pending& p) { return !p.named; }))
        m_earlyResponses.clear();
    if (early.type() == QDBusMessage::SignalMessage)
        portalAnswered(early);
}

void SleepInhibitor::portalAnswered(const QDBusMessage& response)
{
    const QString path = response.path();
    if (!m_portalRequests.contains(path)) {
        if (std::any_of(m_portalRequests.cbegin(), m_portalRequests.cend(), [](const Pending& p) { return !p.named; }))
            m_earlyResponses.insert(path, response);
        return;
    }
    const Pending pending = m_portalRequests.take(path);
    stopHearingWhenDone();
    bool valid = false;
    const uint code = response.arguments().value(0).toUInt(&valid);
    Lock lock;
    lock.way = &ways()[pending.way];
    lock.request = path;
    if (!valid || code != 0)
        return failed(pending.attempt, pending.way,
                      QStringLiteral("the portal refused the lock (response %1)").arg(valid ? code : 2));
    lock.holders << response.service();
    check(pending.attempt, pending.way, lock, 0);
}

// A lock counts only when its holder says that it holds: the first check
// whose service is on the bus decides.
void SleepInhibitor::check(int attempt, qsizetype way, Lock lock, qsizetype check)
{
    const SleepLockWay& row = ways()[way];
    if (check == row.checks.size()) {
        if (row.checks.isEmpty() || row.standsUnchecked)
            return answered(attempt, way, lock);
        return refused(attempt, way, lock, QStringLiteral("%1 has left the bus").arg(row.service));
    }
    const SleepLockWay::Check& asked = row.checks[check];
    QDBusMessage call = QDBusMessage::createMethodCall(asked.service, asked.path, asked.interface, asked.method);
    call.setArguments(asked.arguments);
    await(BusConnector::connection(row.bus).asyncCall(call, untilAnswered),
          [this, attempt, way, lock, check, asked](const QDBusMessage& reply) mutable {
              if (reply.type() == QDBusMessage::ErrorMessage) {
                  const QDBusError error(reply);
                  if (notOnTheBus(error))
                      return this->check(attempt, way, lock, check + 1);
                  return refused(attempt, way, lock, describe(error));
              }
              if (!reply.arguments().value(0).toBool())
                  return refused(attempt, way, lock,
                                 QStringLiteral("granted, but %1 says that nothing holds").arg(asked.service));
              lock.holders << reply.service();
              answered(attempt, way, lock);
          });
}

void SleepInhibitor::greet(Bus bus)
{
    QDBusConnection connection = BusConnector::connection(bus);
    if (m_greeted.value(bus) == connection.baseService())
        return;
    m_greeted.insert(bus, connection.baseService());
    if (bus == Bus::Session) {
        connection.connect(QString(), localPath, localInterface, QStringLiteral("Disconnected"), this,
                           SLOT(busLost(QDBusMessage)));
        m_hearing = false;
        // Newer portals learn the app id so; older ones answer with an error, unread.
        QDBusMessage registration = QDBusMessage::createMethodCall(
            portalService, portalPath, QStringLiteral("org.freedesktop.host.portal.Registry"),
            QStringLiteral("Register"));
        registration << QGuiApplication::desktopFileName() << QVariantMap();
        connection.send(registration);
    }
    QStringList services;
    for (const SleepLockWay& way : ways()) {
        if (way.bus == bus)
            services << way.service;
    }
    discard(m_serviceWatch.take(bus), this);
    // A service that comes back may not answer at once; the retry timer
    // asks again after the first asking.
    auto* watch = new QDBusServiceWatcher(QString(), connection, QDBusServiceWatcher::WatchForRegistration, this);
    watch->setWatchedServices(services);
    connect(watch, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        m_retryMs = firstRetryMs;
        m_retry.stop();
        retake();
    });
    m_serviceWatch.insert(bus, watch);
}

// The portal's Response on any path, since a portal may choose its own;
// the match rule goes once no request is left to be answered.
void SleepInhibitor::hearResponses()
{
    if (m_hearing)
        return;
    m_hearing = BusConnector::connection(Bus::Session)
                    .connect(portalService, QString(), requestInterface, QStringLiteral("Response"), this,
                             SLOT(portalAnswered(QDBusMessage)));
}

void SleepInhibitor::stopHearingWhenDone()
{
    if (!m_hearing || !m_portalRequests.isEmpty())
        return;
    m_earlyResponses.clear();
    BusConnector::connection(Bus::Session)
        .disconnect(portalService, QString(), requestInterface, QStringLiteral("Response"), this,
                    SLOT(portalAnswered(QDBusMessage)));
    m_hearing = false;
}

// Whether this way is the one being asked now.
bool SleepInhibitor::current(int attempt, qsizetype way) const { return attempt == m_attempt && way == m_step; }

// A run that ended while the bus was being connected asks for nothing.
bool SleepInhibitor::stillWanted(int attempt, qsizetype way)
{
    if (!current(attempt, way))
        return false;
    if (!m_wanted) {
        m_step = none;
        m_answerWait.stop();
    }
    return m_wanted;
}

void SleepInhibitor::failed(int attempt, qsizetype way, const QString& why)
{
    if (!current(attempt, way))
        return;
    m_failures << QLatin1String(ways()[way].name) + QStringLiteral(": ") + why;
    if (!m_wanted) {
        m_step = none;
        m_answerWait.stop();
        return;
    }
    ask(way + 1);
}

void SleepInhibitor::refused(int attempt, qsizetype way, const Lock& lock, const QString& why)
{
    giveBack(lock);
    failed(attempt, way, why);
}

// What arrives after the run has ended, or after the asking moved on to the
// next way, goes back at once: the one that gave it has answered by now.
// Only a run that holds nothing and asks nothing keeps it.
void SleepInhibitor::answered(int attempt, qsizetype way, const Lock& lock)
{
    if (current(attempt, way)) {
        m_step = none;
        m_answerWait.stop();
    }
    if (m_wanted && !m_held && m_step == none)
        keep(lock);
    else
        giveBack(lock);
}

// Every way was asked and none holds: said once per run, and asked again.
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
    m_retry.start(m_retryMs);
    m_retryMs = std::min(2 * m_retryMs, lastRetryMs);
}

void SleepInhibitor::keep(const Lock& lock)
{
    m_held = lock;
    m_retry.stop();
    m_retryMs = firstRetryMs;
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
    if (!lock.holders.isEmpty()) {
        auto* watch = new QDBusServiceWatcher(QString(), BusConnector::connection(lock.way->bus),
                                              QDBusServiceWatcher::WatchForUnregistration, this);
        watch->setWatchedServices(lock.holders);
        connect(watch, &QDBusServiceWatcher::serviceUnregistered, this,
                [this](const QString& holder) { lost(holder + QStringLiteral(" left the session bus")); });
        m_holderWatch = watch;
    }
}

void SleepInhibitor::busLost(const QDBusMessage&)
{
    if (m_held && m_held->way->bus == Bus::Session)
        lost(QStringLiteral("the session bus closed the connection"));
}

void SleepInhibitor::lost(const QString& why)
{
    drop();
    if (!m_lossReported) {
        m_lossReported = true;
        StandardError::writeLine(
            QStringLiteral("the sleep lock was lost (%1); taking it again").arg(why).toStdString());
    }
    retake();
}

void SleepInhibitor::giveBack(const Lock& lock)
{
    if (lock.descriptor >= 0) {
        close(lock.descriptor);
        return;
    }
    QDBusConnection bus = BusConnector::connection(lock.way->bus);
    if (lock.way->release && bus.isConnected())
        bus.send(lock.way->release(*lock.way, lock));
}

void SleepInhibitor::drop()
{
    delete m_descriptorWatch;
    m_descriptorWatch = nullptr;
    discard(m_holderWatch, this);
    m_holderWatch = nullptr;
    if (m_held)
        giveBack(*m_held);
    m_held.reset();
}

void SleepInhibitor::await(const QDBusPendingCall& call, std::function<void(const QDBusMessage&)> answered)
{
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answered] {
        // Gone by the next turn of the loop, and with it the answer's own
        // copy of any descriptor.
        watcher->deleteLater();
        answered(watcher->reply());
    });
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
