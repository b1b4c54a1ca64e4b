#include "AccessibilityBusCheck.h"

#include "RootWindowProperty.h"

#include <platform/StandardError.h>

#include <systemd/sd-bus.h>

#include <cstdlib>

namespace {

const QString launcher = QStringLiteral("org.a11y.Bus");
const QString launcherPath = QStringLiteral("/org/a11y/bus");
const QString status = QStringLiteral("org.a11y.Status");
const QString registry = QStringLiteral("org.a11y.atspi.Registry");

BusProbe::Call statusProperty(const char* name)
{
    return {{launcher, launcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get")},
            [name](sd_bus_message* message) { return sd_bus_message_append(message, "ss", "org.a11y.Status", name); }};
}

// Answered by the registry's own connection, not by the bus for it: one
// that is stopped keeps silent, as it would for the bridge's Embed.
BusProbe::Call registryPing()
{
    return {{registry, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")}, {}};
}

bool onX()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return !qEnvironmentVariableIsEmpty("DISPLAY") && (platform.isEmpty() || platform.startsWith("xcb"));
}

// The address the bridge would connect to, and whether it would: the one
// that org.a11y.Bus hands out only while its status says it is on.
QString bridgeAddress(const QList<BusReply>& answers, int displayTimeoutMs)
{
    const QString named = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!named.isEmpty())
        return named;
    if (onX()) {
        const QByteArray published = RootWindowProperty::read("AT_SPI_BUS", displayTimeoutMs);
        if (!published.isEmpty())
            return QString::fromLocal8Bit(published);
    }
    if (answers.size() != 3 || answers[0].isError())
        return {};
    const bool on = qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")
        || answers[1].boolean().value_or(false) || answers[2].boolean().value_or(false);
    return on ? answers[0].string().value_or(QString()) : QString();
}

QString silence(const BusProbe& probe, int timeoutMs)
{
    if (probe.outcome() == BusProbe::Outcome::Silent && probe.helloAnswered())
        return QStringLiteral("no answer from its registry within %1 ms").arg(timeoutMs);
    return probe.failure();
}

}

QList<BusProbe::Call> AccessibilityBusCheck::sessionCalls()
{
    return {{{launcher, launcherPath, launcher, QStringLiteral("GetAddress")}, {}},
            statusProperty("IsEnabled"),
            statusProperty("ScreenReaderEnabled")};
}

bool AccessibilityBusCheck::settle(const QList<BusReply>& sessionAnswers, int timeoutMs, int displayTimeoutMs)
{
    const QString address = bridgeAddress(sessionAnswers, displayTimeoutMs);
    if (address.isEmpty())
        return false;
    const BusProbe probe(address, {registryPing()}, timeoutMs);
    if (probe.outcome() == BusProbe::Outcome::Answered)
        return true;
    unsetenv("AT_SPI_BUS_ADDRESS");
    // One that is not there fails the bridge at once, and says nothing.
    if (probe.outcome() != BusProbe::Outcome::Unreachable)
        StandardError::writeLine(QStringLiteral("the accessibility bus is left out (%1): %2")
                                     .arg(address, silence(probe, timeoutMs))
                                     .toStdString());
    return false;
}
