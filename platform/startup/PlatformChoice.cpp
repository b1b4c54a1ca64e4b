#include "PlatformChoice.h"

#include <QtGlobal>

// On a Wayland session with XWayland, xcb first. Qt 6.4's Wayland plugin
// wakes a window about 8 times a second for a clock that changes once (its
// event threads hand each frame callback on to the main thread), where
// another toolkit's client wakes twice; and it loads Mesa's EGL and LLVM,
// for its window decorations alone, into a window that draws into shared
// memory. Through XWayland the same window wakes once a second, in a third
// of the memory. Wayland stays the fallback where XWayland does not answer.
QByteArray PlatformChoice::platformFor(const QByteArray& asked, bool x11, bool wayland)
{
    if (!asked.isEmpty() || !x11 || !wayland)
        return {};
    return QByteArrayLiteral("xcb;wayland");
}

void PlatformChoice::apply()
{
    const QByteArray platform = platformFor(qgetenv("QT_QPA_PLATFORM"), !qEnvironmentVariableIsEmpty("DISPLAY"),
                                            !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}
