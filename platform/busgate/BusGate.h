#pragma once

// Qt's accessibility bridge connects on the GUI thread, and waits there
// without a bound of its own for a bus, or a registry, that takes the
// connection and does not answer. So before the application object is
// made, each is asked once, with a time limit; where one keeps silent the
// bridge is left off, with one line on stderr. Where they answer, the
// bridge is given the accessibility bus by name, and the session bus is
// hidden from Qt in every case: one that answered here may still keep
// silent for Qt's own connection. The program's own client waits on
// nothing and still finds the session bus.
namespace BusGate {

inline constexpr int answerTimeoutMs = 1000;
inline constexpr int displayTimeoutMs = 500;

// The session bus, then the accessibility bus and its registry.
void check();

}
