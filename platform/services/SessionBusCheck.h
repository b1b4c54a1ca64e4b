#pragma once

#include <QString>

// Qt's accessibility bridge connects to the session bus on the GUI thread
// and waits without end for one that takes the connection and never
// answers. So before the application object is made, the session bus is
// asked, for a bounded time, whether it answers; one that does not is left
// out of the environment, and the bridge and the sleep lock do without it.
namespace SessionBusCheck {

inline constexpr int answerTimeoutMs = 1000;

void leaveOutIfSilent();
// The address that was left out; empty when none was.
QString leftOut();

}
