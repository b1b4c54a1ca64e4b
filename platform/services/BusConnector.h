#pragma once

#include <QDBusConnection>
#include <QString>

#include <functional>

class QObject;

// Opens Voltrun's own connection to the session or the system bus without
// ever holding up the calling thread. libdbus waits without end for a bus
// that accepts the connection and never answers, and Qt's D-Bus thread waits
// with it, which would keep the process from ending. So the bus is first
// asked, from the event loop and for a bounded time, whether it answers its
// greeting; only then is it connected, on a thread of its own, for a
// bounded time too. While a connection is still being made, Qt's lock and
// its D-Bus thread are held: an open() then waits for it, or, once it has
// failed its caller, fails at once with the same words.
namespace BusConnector {

enum class Bus { Session, System };
inline constexpr int answerTimeoutMs = 2000;

// An empty error: connection(bus) is open. Called on context's thread,
// and not at all once context is gone.
using Done = std::function<void(const QString& error)>;
void open(Bus bus, QObject* context, Done done);

// The open connection, or one that is not connected.
QDBusConnection connection(Bus bus);
// Closes the connection, the one Qt keeps under its name with it, so that
// the next open() makes one anew; not while a connection is being made.
void close(Bus bus);
// Whether a connection is still being made. Qt's D-Bus thread then waits
// in libdbus, and whatever Qt would hand to that thread and wait for,
// such as the end of an object that hears signals, would wait with it.
bool connecting();
// Ends the process at once, with code, while a connection is still being
// made: Qt would wait for its D-Bus thread as the windows and the
// application object end, for ever if the bus stays silent. What the
// process holds on the buses goes with it.
void endProcessIfConnecting(int code);
// The address libdbus would take for the bus; empty when there is none.
QString address(Bus bus);

}
