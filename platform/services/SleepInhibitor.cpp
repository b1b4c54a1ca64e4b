#include "SleepInhibitor.h"

#include "BusConnector.h"

#include <platform/StandardError.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

using Bus = BusConnector::Bus;

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString powerService = QStringLiteral("org.freedesktop.PowerManagement");
const QString powerPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString powerInterface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");
const QString localPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString localInterface = QStringLiteral("org.freedesktop.DBus.Local");
constexpr uint suspendFlag = 4;
// The bus's own wait would drop an answer that comes late, and with it the
// means to give that lock back; the wait for an answer is ours instead.
constexpr int untilAnswered = std::numeric_limits<int>::max();

QString describe(const QDBusError& error) { return error.message().simplified(); }

QDBusMessage portalInhibit(const QString& window, const QString& reason, const QString& token)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                       QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                       QStringLiteral("Inhibit"));
    call << window << suspendFlag
         << QVariantMap{{QStringLiteral("reason"), reason}, {QStringLiteral("handle_token"), token}};
    return call;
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

}

SleepInhibitor::SleepInhibitor(QWidget* window, const QString& name, const QString& reason)
    : QObject(window)
    , m_name(name)
    , m_reason(reason)
{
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
    if (m_step == Way::None && !m_held)
        start();
}

void SleepInhibitor::release()
{
    if (!m_wanted)
        return;
    m_wanted = false;
    drop();
}

void SleepInhibitor::start()
{
    ++m_attempt;
    m_failures.clear();
    ask(Way::Portal);
}

void SleepInhibitor::ask(Way way)
{
    m_step = way;
    if (way == Way::None) {
        if (m_wanted && !m_warned) {
            m_warned = true;
            StandardError::writeLine(
                (QStringLiteral("cannot keep the system awake: ") + m_failures.join(QStringLiteral("; "))).toStdString());
        }
        return;
    }
    const int attempt = m_attempt;
    QTimer::singleShot(answerTimeoutMs, this, [this, attempt, way] {
        failed(attempt, way, QStringLiteral("no answer within %1 ms").arg(answerTimeoutMs));
    });
    if (way == Way::Portal)
        askPortal(attempt);
    else if (way == Way::PowerManagement)
        askPowerManagement(attempt);
    else
        askLogind(attempt);
}

void SleepInhibitor::askPortal(int attempt)
{
    m_sessionFailure = QStringLiteral("no answer from the session bus");
    BusConnector::open(Bus::Session, this, [this, attempt](const QString& error) {
        if (current(attempt, Way::Portal))
            m_sessionFailure = error;
        if (!error.isEmpty())
            return failed(attempt, Way::Portal, error);
        if (!stillWanted(attempt, Way::Portal))
            return;
        QDBusConnection bus = BusConnector::connection(Bus::Session);
        if (m_registeredOn != bus.baseService()) {
            m_registeredOn = bus.baseService();
            bus.connect(QString(), localPath, localInterface, QStringLiteral("Disconnected"), this,
                        SLOT(busLost(QDBusMessage)));
            // Newer portals learn the app id so; older ones answer with an error, unread.
            QDBusMessage registration = QDBusMessage::createMethodCall(
                portalService, portalPath, QStringLiteral("org.freedesktop.host.portal.Registry"),
                QStringLiteral("Register"));
            registration << QGuiApplication::desktopFileName() << QVariantMap();
            bus.send(registration);
        }
        // Subscribed before asking, so that no answer can come unheard.
        const QString path = requestPath(bus, nextToken());
        hearResponse(path, attempt);
        const QDBusPendingCall call =
            bus.asyncCall(portalInhibit(windowHandle(), m_reason, path.section(QLatin1Char('/'), -1)), untilAnswered);
        await(call, [this, attempt, path](const QDBusPendingCall& answer) {
            const QDBusPendingReply<QDBusObjectPath> reply = answer;
            if (reply.isError() || reply.value().path() != path)
                stopHearing(path);
            if (reply.isError())
                return failed(attempt, Way::Portal, describe(reply.error()));
            // A portal that does not know handle_token: its answer may still
            // come, on the path it named.
            if (reply.value().path() != path)
                hearResponse(reply.value().path(), attempt);
        });
    });
}

void SleepInhibitor::hearResponse(const QString& path, int attempt)
{
    m_portalRequests.insert(path, attempt);
    BusConnector::connection(Bus::Session)
        .connect(QString(), path, requestInterface, QStringLiteral("Response"), this, SLOT(portalAnswered(QDBusMessage)));
}

// The asking that the request at path belongs to.
int SleepInhibitor::stopHearing(const QString& path)
{
    BusConnector::connection(Bus::Session)
        .disconnect(QString(), path, requestInterface, QStringLiteral("Response"), this, SLOT(portalAnswered(QDBusMessage)));
    return m_portalRequests.take(path);
}

void SleepInhibitor::portalAnswered(const QDBusMessage& response)
{
    const QString path = response.path();
    if (!m_portalRequests.contains(path))
        return;
    const int attempt = stopHearing(path);
    bool valid = false;
    const uint code = response.arguments().value(0).toUInt(&valid);
    if (valid && code == 0) {
        Lock lock;
        lock.way = Way::Portal;
        lock.request = path;
        lock.holder = response.service();
        return answered(attempt, Way::Portal, lock);
    }
    failed(attempt, Way::Portal, QStringLiteral("the portal refused the lock (response %1)").arg(valid ? code : 2));
}

void SleepInhibitor::askPowerManagement(int attempt)
{
    // The same bus as the portal's: no second wait on one that failed it.
    if (!m_sessionFailure.isEmpty())
        return failed(attempt, Way::PowerManagement, m_sessionFailure);
    BusConnector::open(Bus::Session, this, [this, attempt](const QString& error) {
        if (!error.isEmpty())
            return failed(attempt, Way::PowerManagement, error);
        if (!stillWanted(attempt, Way::PowerManagement))
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(powerService, powerPath, powerInterface,
                                                           QStringLiteral("Inhibit"));
        call << m_name << m_reason;
        await(BusConnector::connection(Bus::Session).asyncCall(call, untilAnswered),
              [this, attempt](const QDBusPendingCall& answer) {
                  const QDBusPendingReply<uint> reply = answer;
                  if (reply.isError())
                      return failed(attempt, Way::PowerManagement, describe(reply.error()));
                  Lock lock;
                  lock.way = Way::PowerManagement;
                  lock.cookie = reply.value();
                  lock.holder = reply.reply().service();
                  answered(attempt, Way::PowerManagement, lock);
              });
    });
}

void SleepInhibitor::askLogind(int attempt)
{
    BusConnector::open(Bus::System, this, [this, attempt](const QString& error) {
        if (!error.isEmpty())
            return failed(attempt, Way::Logind, error);
        if (!stillWanted(attempt, Way::Logind))
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep") << m_name << m_reason << QStringLiteral("block");
        await(BusConnector::connection(Bus::System).asyncCall(call, untilAnswered),
              [this, attempt](const QDBusPendingCall& answer) {
                  const QDBusPendingReply<QDBusUnixFileDescriptor> reply = answer;
                  if (reply.isError())
                      return failed(attempt, Way::Logind, describe(reply.error()));
                  // A copy of our own, closed on exec, so that no child keeps the lock.
                  const int descriptor = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                  if (descriptor < 0)
                      return failed(attempt, Way::Logind, QString::fromLocal8Bit(strerror(errno)));
                  Lock lock;
                  lock.way = Way::Logind;
                  lock.descriptor = descriptor;
                  answered(attempt, Way::Logind, lock);
              });
    });
}

// Whether this way is the one being asked now.
bool SleepInhibitor::current(int attempt, Way way) const
{
    return attempt == m_attempt && way == m_step;
}

// A run that ended while the bus was being connected asks for nothing.
bool SleepInhibitor::stillWanted(int attempt, Way way)
{
    if (!current(attempt, way))
        return false;
    if (!m_wanted)
        m_step = Way::None;
    return m_wanted;
}

void SleepInhibitor::failed(int attempt, Way way, const QString& why)
{
    if (!current(attempt, way))
        return;
    static const char* const names[] = {"desktop portal", "power management", "logind"};
    m_failures << QLatin1String(names[int(way)]) + QStringLiteral(": ") + why;
    if (!m_wanted) {
        m_step = Way::None;
        return;
    }
    ask(Way(int(way) + 1));
}

// What arrives after the run has ended, or after the asking moved on to the
// next way, goes back at once: the one that gave it has answered by now.
// Only a run that holds nothing and asks nothing keeps it.
void SleepInhibitor::answered(int attempt, Way way, const Lock& lock)
{
    const bool late = !current(attempt, way);
    if (!late)
        m_step = Way::None;
    if (m_wanted && !m_held && m_step == Way::None)
        keep(lock);
    else
        giveBack(lock);
}

void SleepInhibitor::keep(const Lock& lock)
{
    m_held = lock;
    if (lock.descriptor >= 0) {
        // The other end closes when logind lets the lock go.
        m_descriptorWatch = new QSocketNotifier(lock.descriptor, QSocketNotifier::Exception, this);
        connect(m_descriptorWatch, &QSocketNotifier::activated, this,
                [this] { lost(QStringLiteral("logind closed the lock")); });
    }
    if (!lock.holder.isEmpty()) {
        auto* watch = new QDBusServiceWatcher(lock.holder, BusConnector::connection(Bus::Session),
                                              QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watch, &QDBusServiceWatcher::serviceUnregistered, this,
                [this](const QString& holder) { lost(holder + QStringLiteral(" left the session bus")); });
        m_holderWatch = watch;
    }
}

void SleepInhibitor::busLost(const QDBusMessage&)
{
    if (m_held && !m_held->holder.isEmpty())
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
    if (m_wanted && m_step == Way::None)
        start();
}

void SleepInhibitor::giveBack(const Lock& lock)
{
    QDBusConnection bus = BusConnector::connection(Bus::Session);
    if (lock.way == Way::Portal && bus.isConnected()) {
        bus.send(QDBusMessage::createMethodCall(portalService, lock.request, requestInterface,
                                                QStringLiteral("Close")));
    } else if (lock.way == Way::PowerManagement && bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(powerService, powerPath, powerInterface,
                                                           QStringLiteral("UnInhibit"));
        call << lock.cookie;
        bus.send(call);
    } else if (lock.descriptor >= 0) {
        close(lock.descriptor);
    }
}

void SleepInhibitor::drop()
{
    delete m_descriptorWatch;
    m_descriptorWatch = nullptr;
    if (m_holderWatch) {
        m_holderWatch->disconnect(this);
        // Its end would wait for Qt's D-Bus thread, held by a connection
        // still being made; it is left to the end of the process instead.
        if (BusConnector::connecting())
            m_holderWatch->setParent(nullptr);
        else
            delete m_holderWatch;
        m_holderWatch = nullptr;
    }
    if (m_held)
        giveBack(*m_held);
    m_held.reset();
}

void SleepInhibitor::await(const QDBusPendingCall& call, std::function<void(const QDBusPendingCall&)> answered)
{
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answered] {
        // Gone by the next turn of the loop, and with it the answer's own
        // copy of any descriptor.
        watcher->deleteLater();
        answered(*watcher);
    });
}

QString SleepInhibitor::windowHandle() const
{
    const WId id = static_cast<QWidget*>(parent())->window()->internalWinId();
    if (id == 0 || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return {};
    return QStringLiteral("x11:") + QString::number(id, 16);
}
