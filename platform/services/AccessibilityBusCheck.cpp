/*
 * Settles whether Qt's accessibility bridge has a bus it can use. sessionCalls() gives the
 * questions for the session bus, and settle() takes the answers in the same order. It picks the
 * bridge's address, blocks while greeting it for up to answerTimeoutMs, and changes nothing if the
 * bus answers; otherwise it hides the session bus.
 */
#include "AccessibilityBusCheck.h"

#include "RootWindowProperty.h"
#include "SessionBusCheck.h"

#include <platform/StandardError.h>

#include <cstdlib>

namespace {

const QString launcher = QStringLiteral("org.a11y.Bus");
const QString launcherPath = QStringLiteral("/org/a11y/bus");

BusGreeting::Call statusProperty(const QString& name)
{
    return {launcher,
            launcherPath,
            QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"),
            {QStringLiteral("org.a11y.Status"), name}};
}

bool onX()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // With no platform named, a set DISPLAY is taken to mean X.
    return !qEnvironmentVariableIsEmpty("DISPLAY") && (platform.isEmpty() || platform.startsWith("xcb"));
}

// The address the bridge would connect to, and whether it would: the one
// that org.a11y.Bus hands out only while its status says it is on.
QString bridgeAddress(const QList<BusGreeting::Answer>& answers)
{
    const QString named = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (!named.isEmpty())
        return named;
    if (onX()) {
        const QByteArray published = RootWindowProperty::read("AT_SPI_BUS", AccessibilityBusCheck::displayTimeoutMs);
        if (!published.isEmpty())
            return QString::fromLocal8Bit(published);
    }
    // The places are those of sessionCalls(): the address, then the two flags. Without an address
    // the flags do not matter, while a flag that failed to come merely counts as off.
    if (answers.size() != 3 || !answers[0].error.isEmpty())
        return {};
    const bool on = qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") || answers[1].flag || answers[2].flag;
    return on ? answers[0].text : QString();
}

}

QList<BusGreeting::Call> AccessibilityBusCheck::sessionCalls()
{
    return {{launcher, launcherPath, launcher, QStringLiteral("GetAddress"), {}},
            statusProperty(QStringLiteral("IsEnabled")),
            statusProperty(QStringLiteral("ScreenReaderEnabled"))};
}

void AccessibilityBusCheck::settle(const QString& sessionBus, const QList<BusGreeting::Answer>& answers)
{
    const QString address = bridgeAddress(answers);
    if (address.isEmpty())
        return SessionBusCheck::hide(sessionBus);
    BusGreeting greeting(address);
    // An address that is not a Unix socket counts as answered without being tried, so the bridge
    // keeps it.
    if (greeting.waitFor(answerTimeoutMs) == BusGreeting::State::Answered)
        return;
    unsetenv("AT_SPI_BUS_ADDRESS");
    SessionBusCheck::hide(sessionBus);
    // One that is not there fails the bridge at once, and says nothing.
    if (greeting.connected())
        StandardError::writeLine(
            QStringLiteral("the accessibility bus is left out (%1): %2").arg(address, greeting.error()).toStdString());
}
