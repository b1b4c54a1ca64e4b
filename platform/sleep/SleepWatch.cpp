#include "SleepWatch.h"

#include <platform/StandardError.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const BusMethod inhibit{login1Service, login1Path, managerInterface, QStringLiteral("Inhibit")};
// Sent by logind alone: the daemon passes on only what the name's owner sends.
const BusSignal prepareForSleepSignal{
    login1Service, login1Path, managerInterface, QStringLiteral("PrepareForSleep"), {}};

BusClient& systemBus() { return BusClient::of(Bus::System); }

// What an answer that grants nothing holds instead, in words.
QString notALock(const BusReply& reply)
{
    if (reply.isError())
        return reply.errorText();
    const QString signature = reply.signature();
    if (signature.isEmpty())
        return QStringLiteral("logind's answer holds no file descriptor");
    if (!signature.startsWith(u'h'))
        return QStringLiteral("logind's answer is of type \"%1\", not a file descriptor").arg(signature);
    return QString();
}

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
    // Connects anew where the system bus went, and does nothing where it is open.
    systemBus().open();
    // Heard before the lock is asked for, so that a sleep that comes before
    // the answer still ends the run.
    if (!m_hearing.active()) {
        m_hearing = systemBus().subscribe(prepareForSleepSignal, this,
                                          [this](const BusReply& signal) { prepareForSleep(signal); });
        m_owner = systemBus().watchOwner(login1Service, this, [this](const QString& owner) { ownerChanged(owner); });
        return;
    }
    askWhenDue();
}

void SleepWatch::stop()
{
    m_watching = false;
    m_asking = false;
    m_failed.invalidate();
    m_retryMs = 0;
    m_warned.clear();
    ++m_attempt;
    m_hearing = {};
    m_owner = {};
    m_logind.clear();
    giveBack();
}

// A logind that comes is asked at once; while none is on the bus, nothing is.
void SleepWatch::ownerChanged(const QString& owner)
{
    if (!m_watching || owner == m_logind)
        return;
    m_logind = owner;
    m_asking = false;
    ++m_attempt;
    m_failed.invalidate();
    m_retryMs = 0;
    giveBack();
    if (!owner.isEmpty())
        ask();
}

void SleepWatch::askWhenDue()
{
    if (m_logind.isEmpty() || m_asking || holding() || (m_failed.isValid() && !m_failed.hasExpired(m_retryMs)))
        return;
    giveBack();
    ask();
}

void SleepWatch::ask()
{
    m_asking = true;
    const int attempt = ++m_attempt;
    const QByteArray who = m_name.toUtf8();
    const QByteArray why = m_reason.toUtf8();
    systemBus().call(
        inhibit,
        [who, why](sd_bus_message* message) {
            return sd_bus_message_append(message, "ssss", "sleep", who.constData(), why.constData(), "delay");
        },
        answerTimeoutMs, this, [this, attempt](const BusReply& reply) { kept(attempt, reply); });
}

void SleepWatch::kept(int attempt, const BusReply& reply)
{
    if (attempt != m_attempt)
        return;
    m_asking = false;
    if (const QString why = notALock(reply); !why.isEmpty())
        return failed(why);
    // A copy of our own, closed on exec, so that no child keeps the lock.
    m_descriptor = fcntl(reply.descriptor().value_or(-1), F_DUPFD_CLOEXEC, 0);
    if (m_descriptor < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    m_failed.invalidate();
    m_retryMs = 0;
    m_warned.clear();
}

void SleepWatch::failed(const QString& why)
{
    m_failed.start();
    m_retryMs = m_retryMs == 0 ? firstRetryMs : std::min(2 * m_retryMs, lastRetryMs);
    if (why == m_warned)
        return;
    m_warned = why;
    StandardError::writeLine(
        QStringLiteral("logind gave no delay lock on sleep (%1); a sleep ends the run once the clocks show it")
            .arg(why)
            .toStdString());
}

// logind lets a lock go by closing its end, as when it restarts.
bool SleepWatch::holding() const
{
    if (m_descriptor < 0)
        return false;
    pollfd end{m_descriptor, 0, 0};
    return poll(&end, 1, 0) == 0;
}

void SleepWatch::prepareForSleep(const BusReply& signal)
{
    if (!m_watching || !signal.boolean().value_or(false))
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
