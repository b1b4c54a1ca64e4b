#pragma once

#include <QByteArray>

// A text property of the X display's root window, read before Qt opens
// the display. The X server is asked on a thread of its own, for a bounded
// time: one that does not answer leaves the property unread.
namespace RootWindowProperty {

// Empty where the display does not answer in time, or has no such property.
QByteArray read(const char* name, int timeoutMs);

}
