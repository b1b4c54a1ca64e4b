#include "SleepInhibitor.h"

#include "BusConnector.h"

#include <StandardError.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Bus = BusConnector::Bus;

const QString reason = QStringLiteral("Prova di durata della batteria in corso");
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
constexpr uint suspendFlag = 4;

QString describe(const QDBusError& error) { return error.message().simplified(); }

QDBusMessage portalInhibit(const QString& window)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                       QStringLiteral("Inhibit"));
    call << window << suspendFlag << QVariantMap{{QStringLiteral("reason"), reason}};
    return call;
}

QDBusMessage portalClose(const QString& request)
{
    return QDBusMessage::createMethodCall(portalService, request, QStringLiteral("org.freedesktop.portal.Request"),
                                          QStringLiteral("Close"));
}

QDBusMessage logindInhibit()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Voltrun") << reason << QStringLiteral("block");
    return call;
}

}

SleepInhibitor::SleepInhibitor(QWidget* window)
    : QObject(window)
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
    if (!m_asking)
        askPortal();
}

void SleepInhibitor::release()
{
    if (!m_wanted)
        return;
    m_wanted = false;
    drop();
}

void SleepInhibitor::askPortal()
{
    m_asking = true;
    BusConnector::open(Bus::Session, this, [this](const QString& error) {
        if (!error.isEmpty())
            return askLogind(error);
        if (!stillWanted())
            return;
        const QDBusPendingCall call =
            BusConnector::connection(Bus::Session).asyncCall(portalInhibit(windowHandle()), answerTimeoutMs);
        await(call, [this](const QDBusPendingCall& answer) {
            const QDBusPendingReply<QDBusObjectPath> reply = answer;
            if (reply.isError())
                return askLogind(describe(reply.error()));
            m_portalRequest = reply.value().path();
            settle();
        });
    });
}

void SleepInhibitor::askLogind(const QString& portalError)
{
    BusConnector::open(Bus::System, this, [this, portalError](const QString& error) {
        if (!error.isEmpty())
            return giveUp(portalError, error);
        if (!stillWanted())
            return;
        const QDBusPendingCall call = BusConnector::connection(Bus::System).asyncCall(logindInhibit(), answerTimeoutMs);
        await(call, [this, portalError](const QDBusPendingCall& answer) {
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = answer;
            if (reply.isError())
                return giveUp(portalError, describe(reply.error()));
            // A copy of our own, closed on exec, so that no child keeps the lock.
            const int descriptor = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
            if (descriptor < 0)
                return giveUp(portalError, QString::fromLocal8Bit(strerror(errno)));
            m_logindDescriptor = descriptor;
            settle();
        });
    });
}

// What arrives after the run has ended goes back at once.
void SleepInhibitor::settle()
{
    m_asking = false;
    if (!m_wanted)
        drop();
}

// A run that ended while the bus was being connected asks for nothing.
bool SleepInhibitor::stillWanted()
{
    if (!m_wanted)
        m_asking = false;
    return m_wanted;
}

void SleepInhibitor::giveUp(const QString& portalError, const QString& logindError)
{
    m_asking = false;
    if (!m_wanted)
        return;
    StandardError::writeLine(QStringLiteral("cannot keep the system awake: desktop portal: %1; logind: %2")
                                 .arg(portalError, logindError)
                                 .toStdString());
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

void SleepInhibitor::drop()
{
    if (!m_portalRequest.isEmpty()) {
        BusConnector::connection(Bus::Session).send(portalClose(m_portalRequest));
        m_portalRequest.clear();
    }
    if (m_logindDescriptor >= 0) {
        close(m_logindDescriptor);
        m_logindDescriptor = -1;
    }
}

QString SleepInhibitor::windowHandle() const
{
    const WId id = static_cast<QWidget*>(parent())->window()->internalWinId();
    if (id == 0 || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return {};
    return QStringLiteral("x11:") + QString::number(id, 16);
}
