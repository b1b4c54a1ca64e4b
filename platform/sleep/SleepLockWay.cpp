#include "SleepLockWay.h"

#include <QVariantMap>

namespace {

constexpr uint suspendFlag = 4;

const QString gnomeService = QStringLiteral("org.gnome.SessionManager");
const QString gnomePath = QStringLiteral("/org/gnome/SessionManager");
const QString powerService = QStringLiteral("org.freedesktop.PowerManagement");
const QString powerPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString powerInterface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");

const SleepLockWay::Check gnomeHolds{
    gnomeService, gnomePath, gnomeService, QStringLiteral("IsInhibited"), {suspendFlag}};
const SleepLockWay::Check powerManagerHolds{powerService, powerPath, powerInterface, QStringLiteral("HasInhibit"), {}};

// GNOME's session manager refuses an empty app id, as Debian 12's portal
// gives one to a program outside a sandbox; asked directly, it gets ours.
QVariantList gnomeArguments(const SleepLockWay::Asker& asker)
{
    return {asker.appId, asker.windowId, asker.reason, suspendFlag};
}

QVariantList powerArguments(const SleepLockWay::Asker& asker) { return {asker.name, asker.reason}; }

QVariantList portalArguments(const SleepLockWay::Asker& asker)
{
    return {asker.windowHandle, suspendFlag,
            QVariantMap{{QStringLiteral("reason"), asker.reason}, {QStringLiteral("handle_token"), asker.token}}};
}

QVariantList logindArguments(const SleepLockWay::Asker& asker)
{
    return {QStringLiteral("sleep"), asker.name, asker.reason, QStringLiteral("block")};
}

QDBusMessage releaseCookie(const QString& method, const SleepLockWay& way, const SleepLockWay::Lock& lock)
{
    QDBusMessage call = QDBusMessage::createMethodCall(way.service, way.path, way.interface, method);
    call << lock.cookie;
    return call;
}

QDBusMessage gnomeRelease(const SleepLockWay& way, const SleepLockWay::Lock& lock)
{
    return releaseCookie(QStringLiteral("Uninhibit"), way, lock);
}

QDBusMessage powerRelease(const SleepLockWay& way, const SleepLockWay::Lock& lock)
{
    return releaseCookie(QStringLiteral("UnInhibit"), way, lock);
}

QDBusMessage portalRelease(const SleepLockWay& way, const SleepLockWay::Lock& lock)
{
    return QDBusMessage::createMethodCall(way.service, lock.request, QStringLiteral("org.freedesktop.portal.Request"),
                                          QStringLiteral("Close"));
}

}

// The desktop's own locks first: they are what its idle action heeds and
// what its list shows by name, and each holder answers for itself. The
// portal's answer is its word for its backend, so it is checked with the
// service behind it. logind last, where no desktop lock can be had.
const QList<SleepLockWay>& SleepLockWay::all()
{
    using Bus = BusConnector::Bus;
    // clang-format off
    static const QList<SleepLockWay> ways = {
        {"GNOME session manager", Bus::Session, gnomeService, gnomePath, gnomeService, QStringLiteral("Inhibit"),
         gnomeArguments, Grant::Cookie, {gnomeHolds}, false, gnomeRelease},
        {"power management", Bus::Session, powerService, powerPath, powerInterface, QStringLiteral("Inhibit"),
         powerArguments, Grant::Cookie, {powerManagerHolds}, false, powerRelease},
        {"desktop portal", Bus::Session, QStringLiteral("org.freedesktop.portal.Desktop"),
         QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Inhibit"),
         QStringLiteral("Inhibit"), portalArguments, Grant::Request, {gnomeHolds, powerManagerHolds}, true,
         portalRelease},
        {"logind", Bus::System, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"), logindArguments,
         Grant::Descriptor, {}, true, nullptr},
    };
    // clang-format on
    return ways;
}

QDBusMessage SleepLockWay::inhibit(const Asker& asker) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments(asker));
    return call;
}
