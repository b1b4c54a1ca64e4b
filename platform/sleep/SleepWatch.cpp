#include "SleepWatch.h"

#include <services/BusConnector.h>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using Bus = BusConnector::Bus;

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString busService = QStringLiteral("org.freedesktop.DBus");

}

SleepWatch::SleepWatch(QObject* parent, const QString& name, const QString& reason)
    : QObject(parent)
    , m_name(name)
    , m_reason(reason)
{
}

SleepWatch::~SleepWatch() { giveBack(); }

void SleepWatch::watch()
{
    m_watching = true;
    if (m_asking || holding() || (m_failed.isValid() && !m_failed.hasExpired(retryMs)))
        return;
    // Qt's D-Bus thread waits for a bus being connected, and whatever the
    // window asked of it would wait with it: the next watch() asks.
    if (BusConnector::connecting())
        return;
    giveBack();
    m_asking = true;
    const int attempt = ++m_attempt;
    BusConnector::open(Bus::System, this, [this, attempt](const QString& error) {
        if (attempt != m_attempt)
            return;
        if (!error.isEmpty())
            return failed();
        hear();
        ask(attempt);
    });
}

void SleepWatch::stop()
{
    m_watching = false;
    m_asking = false;
    m_failed.invalidate();
    ++m_attempt;
    giveBack();
}

// Heard on every connection the bus connector makes anew. The match names
// no sender: Qt would ask the bus for the owner of a name while the window
// waits. Who sent it is checked as it comes.
void SleepWatch::hear()
{
    QDBusConnection bus = BusConnector::connection(Bus::System);
    // Qt's D-Bus thread takes the match and the window waits for it: not
    // while that thread waits for a bus being connected. The next watch()
    // hears it.
    if (m_heardOn == bus.baseService() || BusConnector::connecting())
        return;
    m_heardOn = bus.baseService();
    bus.connect(QString(), login1Path, managerInterface, QStringLiteral("PrepareForSleep"), this,
                SLOT(prepareForSleep(QDBusMessage)));
}

void SleepWatch::ask(int attempt)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(login1Service, login1Path, managerInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << m_name << m_reason << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(BusConnector::connection(Bus::System).asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, attempt] {
        // Gone by the next turn of the loop, with the answer's own descriptor.
        watcher->deleteLater();
        kept(attempt, watcher->reply());
    });
}

void SleepWatch::kept(int attempt, const QDBusMessage& reply)
{
    if (!reply.service().isEmpty() && reply.service() != busService)
        m_logind = reply.service();
    if (attempt != m_attempt)
        return;
    const auto lock = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().value(0));
    if (reply.type() != QDBusMessage::ReplyMessage || !lock.isValid())
        return failed();
    m_asking = false;
    m_failed.invalidate();
    // A copy of our own, closed on exec, so that no child keeps the lock.
    m_descriptor = fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

void SleepWatch::failed()
{
    m_asking = false;
    m_failed.start();
}

// logind lets a lock go by closing its end, as when it restarts.
bool SleepWatch::holding() const
{
    if (m_descriptor < 0)
        return false;
    pollfd end{m_descriptor, 0, 0};
    return poll(&end, 1, 0) == 0;
}

void SleepWatch::prepareForSleep(const QDBusMessage& signal)
{
    if (!m_watching || signal.service() != m_logind || !signal.arguments().value(0).toBool())
        return;
    emit fallingAsleep();
    giveBack();
}

void SleepWatch::giveBack()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
    m_descriptor = -1;
}
