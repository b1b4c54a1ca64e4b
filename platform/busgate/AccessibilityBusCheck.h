#pragma once

#include <buses/BusProbe.h>
#include <buses/BusReply.h>

#include <QList>

// Qt's accessibility bridge connects to the bus that AT_SPI_BUS_ADDRESS
// names, or else to the one on the root window's AT_SPI_BUS, or else to
// the one org.a11y.Bus hands out while its status says it is on; there it
// calls the registry and waits for it. The bus is found in the same order
// and asked, with one round trip, whether it and its registry answer.
// Where it or the registry keeps silent (one line on stderr says so),
// AT_SPI_BUS_ADDRESS is dropped.
namespace AccessibilityBusCheck {

// Asked of the session bus with its greeting: org.a11y.Bus's address, and
// whether it is switched on.
QList<BusProbe::Call> sessionCalls();
// Whether the bridge has a bus that answers, and may go ahead.
// sessionAnswers: the session bus's to sessionCalls(), none where it did
// not answer.
bool settle(const QList<BusReply>& sessionAnswers, int timeoutMs, int displayTimeoutMs);

}
