#pragma once

#include <QByteArray>

// Which Qt platform plugin the window starts on.
namespace PlatformChoice {

// The QT_QPA_PLATFORM value to set, or an empty one to leave Qt's own
// choice: asked is the user's QT_QPA_PLATFORM, x11 and wayland whether
// DISPLAY and WAYLAND_DISPLAY name a display.
QByteArray platformFor(const QByteArray& asked, bool x11, bool wayland);
// Sets QT_QPA_PLATFORM from the environment, before Qt starts.
void apply();

}
