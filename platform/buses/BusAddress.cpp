/*
 * Finds the bus addresses in the environment, with a fallback for each bus. Hiding the session bus
 * overwrites the process's own variable, so the address found before is kept and later lookups
 * answer from it.
 */
#include "BusAddress.h"

#include <QFileInfo>
#include <QUrl>

#include <cstdlib>
#include <optional>

namespace {

std::optional<QString>& hiddenSession()
{
    static std::optional<QString> address;
    return address;
}

QString sessionAddress()
{
    if (const std::optional<QString>& hidden = hiddenSession())
        return *hidden;
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!address.isEmpty() || runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return address;
    // D-Bus addresses allow a bare * but want ~ escaped, the reverse of Qt's defaults;
    // /run/user/1000/bus passes unchanged.
    const QByteArray path = QUrl::toPercentEncoding(runtime + QStringLiteral("/bus"), "/*", "~");
    return QStringLiteral("unix:path=") + QString::fromLatin1(path);
}

}

QString BusAddress::of(Bus bus)
{
    if (bus == Bus::Session)
        return sessionAddress();
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("unix:path=/run/dbus/system_bus_socket") : address;
}

void BusAddress::hideSessionFromQt()
{
    if (hiddenSession())
        return;
    // Looked up before the variable is overwritten, or "disabled:" itself would be stored.
    const QString address = sessionAddress();
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    hiddenSession() = address;
}

bool BusAddress::sessionHiddenFromQt() { return hiddenSession().has_value(); }
