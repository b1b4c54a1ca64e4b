#include "SessionBusCheck.h"

#include "BusConnector.h"
#include "BusGreeting.h"

#include <platform/StandardError.h>

#include <cstdlib>

namespace {

QString& leftOutStore()
{
    static QString address;
    return address;
}

}

void SessionBusCheck::leaveOutIfSilent()
{
    const QString address = BusConnector::address(BusConnector::Bus::Session);
    if (address.isEmpty())
        return;
    BusGreeting greeting(address);
    // A bus that is not there fails Qt at once as well.
    if (!greeting.connected())
        return;
    if (greeting.waitFor(answerTimeoutMs) != BusGreeting::State::Failed)
        return;
    // An address that fails at once, so that libdbus neither falls back to
    // the runtime directory's bus, the same silent one, nor launches a bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    leftOutStore() = address;
    StandardError::writeLine(
        QStringLiteral("the session bus is left out (%1): %2").arg(address, greeting.error()).toStdString());
}

QString SessionBusCheck::leftOut() { return leftOutStore(); }
