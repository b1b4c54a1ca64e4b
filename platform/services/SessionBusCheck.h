#pragma once

#include <QString>

#include <optional>

// Qt's accessibility bridge connects to the session bus on the GUI thread
// and waits without end for one that takes the connection and never
// answers. So before the application object is made, the session bus is
// asked, for a bounded time, whether it answers, and with the same words
// where the accessibility bus is; one that does not answer is hidden from
// Qt, and the bridge and the sleep lock do without it.
namespace SessionBusCheck {

inline constexpr int answerTimeoutMs = 1000;

// Then settles the accessibility bus (AccessibilityBusCheck).
void leaveOutIfSilent();
// Keeps the bus out of Qt's sight; the sleep lock still finds it.
void hide(const QString& address);
// The address that was hidden, empty where there was none; nothing where
// the bus was not hidden.
std::optional<QString> hiddenAddress();

}
