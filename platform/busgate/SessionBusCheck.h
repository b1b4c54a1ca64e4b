#pragma once

#include <buses/BusProbe.h>
#include <buses/BusReply.h>

#include <QList>

// The session bus, greeted before the window with the calls given. One
// that does not answer in time is hidden from Qt and left out of the
// accessibility check, with one line on stderr; the program's own client
// still takes it up when it answers.
namespace SessionBusCheck {

// The answers to the calls, in their order; none where it did not answer.
QList<BusReply> ask(const QList<BusProbe::Call>& calls, int timeoutMs);

}
