#pragma once

// Qt's accessibility bridge connects on the GUI thread, and waits there
// without a bound of its own for a bus, or a registry, that takes the
// connection and does not answer. So before the application object is
// made, each is asked once, with a time limit; where one keeps silent the
// bridge is left off, with one line on stderr, and the session bus is
// hidden from Qt, so that the bridge fails at once, before it asks either.
// The program's own client waits on nothing and still finds it. A session
// bus that answered here and then keeps silent for Qt's own connection
// still holds the window back: Qt connects on the GUI thread, and takes
// the accessibility bus from the session bus only (where the bus is named
// by AT_SPI_BUS_ADDRESS or on the root window, the bridge connects to it
// but does not switch itself on).
namespace BusGate {

inline constexpr int answerTimeoutMs = 1000;
inline constexpr int displayTimeoutMs = 500;

// The session bus, then the accessibility bus and its registry.
void check();

}
