#pragma once

#include "Bus.h"

#include <QString>

// Where each bus is, as libdbus and sd-bus find it, short of launching a
// session bus of our own. The session bus may be hidden from Qt's
// accessibility bridge; the program's own client still finds it.
namespace BusAddress {

// Empty where there is none.
QString of(Bus bus);
// Hides the session bus from Qt, not from of(): an address that fails at
// once, so that libdbus neither falls back to the runtime directory's bus,
// the same one, nor launches a bus of its own.
void hideSessionFromQt();
bool sessionHiddenFromQt();

}
