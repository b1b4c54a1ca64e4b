/*
 * Finds the session bus, probes it once with the given calls, and passes the answers on only when
 * the bus answered them all.
 */
#include "SessionBusCheck.h"

#include <buses/BusAddress.h>
#include <platform/StandardError.h>

QList<BusReply> SessionBusCheck::ask(const QList<BusProbe::Call>& calls, int timeoutMs)
{
    const QString address = BusAddress::of(Bus::Session);
    if (address.isEmpty())
        return {};
    const BusProbe probe(address, calls, timeoutMs);
    if (probe.outcome() == BusProbe::Outcome::Answered)
        return probe.answers();
    // One that is not there is no news to anyone.
    if (probe.outcome() == BusProbe::Outcome::Unreachable)
        return {};
    // Reached for a bus that kept silent and for one that closed the connection: both were there,
    // so both are hidden and reported.
    BusAddress::hideSessionFromQt();
    StandardError::writeLine(QStringLiteral("the session bus is left out of the start-up checks (%1): %2; "
                                            "the sleep lock takes it up when it answers")
                                 .arg(address, probe.failure())
                                 .toStdString());
    return {};
}
