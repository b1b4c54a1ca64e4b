#pragma once

#include "BusGreeting.h"

#include <QList>
#include <QString>

// Qt's accessibility bridge connects, on the GUI thread and without a time
// limit, to the bus that AT_SPI_BUS_ADDRESS names, or else asks the session
// bus for org.a11y.Bus and reads the root window's AT_SPI_BUS. Before the
// application object is made the bus is found in the same order, and
// greeted for a bounded time. Where there is none for the bridge to use,
// or it does not answer (one line on stderr says so), AT_SPI_BUS_ADDRESS is
// dropped and the session bus hidden from Qt, so that the bridge fails at
// once, before it asks either: a session bus that answered our greeting
// may still keep silent for the next connection.
namespace AccessibilityBusCheck {

inline constexpr int answerTimeoutMs = 1000;
inline constexpr int displayTimeoutMs = 500;

// Asked of the session bus with its greeting: org.a11y.Bus's address, and
// whether it is switched on.
QList<BusGreeting::Call> sessionCalls();
// sessionBus: its address, empty when there is none or it was left out;
// answers: to sessionCalls(), empty when it did not answer them.
void settle(const QString& sessionBus, const QList<BusGreeting::Answer>& answers);

}
