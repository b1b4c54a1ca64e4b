#include "SessionBusCheck.h"

#include <buses/BusAddress.h>
#include <platform/StandardError.h>

SessionBusAnswer SessionBusCheck::ask(const QList<BusProbe::Call>& calls, int timeoutMs)
{
    const QString address = BusAddress::of(Bus::Session);
    if (address.isEmpty())
        return {};
    const BusProbe probe(address, calls, timeoutMs);
    // A bus that is not there fails Qt at once as well.
    if (probe.outcome() == BusProbe::Outcome::Unreachable)
        return {address, {}};
    if (probe.outcome() == BusProbe::Outcome::Answered)
        return {address, probe.answers()};
    BusAddress::hideSessionFromQt();
    StandardError::writeLine(QStringLiteral("the session bus is left out of the screen reader's reach (%1): %2; "
                                            "the sleep lock takes it up when it answers")
                                 .arg(address, probe.failure())
                                 .toStdString());
    return {};
}
