#pragma once

#include "SessionBusAnswer.h"

#include <buses/BusProbe.h>

#include <QList>

// The session bus, greeted before the window with the calls given. One
// that does not answer in time is hidden from Qt, with one line on
// stderr; the program's own client still takes it up when it answers.
namespace SessionBusCheck {

SessionBusAnswer ask(const QList<BusProbe::Call>& calls, int timeoutMs);

}
