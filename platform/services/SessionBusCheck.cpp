#include "SessionBusCheck.h"

#include "AccessibilityBusCheck.h"
#include "BusConnector.h"
#include "BusGreeting.h"

#include <buses/BusAddress.h>
#include <platform/StandardError.h>

#include <cstdlib>

namespace {

std::optional<QString>& hiddenStore()
{
    static std::optional<QString> address;
    return address;
}

}

void SessionBusCheck::leaveOutIfSilent()
{
    const QString address = BusConnector::address(BusConnector::Bus::Session);
    if (address.isEmpty())
        return AccessibilityBusCheck::settle(address, {});
    BusGreeting greeting(address,
                         QList<BusGreeting::Call>{BusGreeting::busId()} + AccessibilityBusCheck::sessionCalls());
    // A bus that is not there fails Qt at once as well.
    if (!greeting.connected())
        return AccessibilityBusCheck::settle(address, {});
    if (greeting.waitFor(answerTimeoutMs) == BusGreeting::State::Answered)
        return AccessibilityBusCheck::settle(address, greeting.answers().mid(1));
    hide(address);
    StandardError::writeLine(
        QStringLiteral("the session bus is left out (%1): %2").arg(address, greeting.error()).toStdString());
    AccessibilityBusCheck::settle(QString(), {});
}

// An address that fails at once, so that libdbus neither falls back to the
// runtime directory's bus, the same one, nor launches a bus: where there is
// none, Qt's bridge would have one launched, and then ask it.
void SessionBusCheck::hide(const QString& address)
{
    if (hiddenStore())
        return;
    // From Qt only: the program's own client still finds the bus.
    BusAddress::hideSessionFromQt();
    hiddenStore() = address;
}

std::optional<QString> SessionBusCheck::hiddenAddress() { return hiddenStore(); }
