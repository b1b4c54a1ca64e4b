/*
 * Keeps the ways to a sleep lock as a fixed table and turns a row into bus messages. An asker's
 * details pass through inhibitArguments() to the row's own writer, which fills the message in the
 * types its service expects. The row's grant decides how release() undoes a lock, so a lock goes
 * back through the row that gave it.
 */
#include "SleepLockWay.h"

#include <systemd/sd-bus.h>

#include <unistd.h>

namespace {

constexpr uint suspendFlag = 4;

// Serves as the interface name too. The checks below are built from these strings during static
// initialisation, which runs from top to bottom, so the strings stay above them.
const QString gnomeService = QStringLiteral("org.gnome.SessionManager");
const QString gnomePath = QStringLiteral("/org/gnome/SessionManager");
const QString powerService = QStringLiteral("org.freedesktop.PowerManagement");
const QString powerPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString powerInterface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// Passes the flag and no cookie: a true answer says that suspend is inhibited, not by whom.
const SleepLockWay::Check gnomeHolds{
    {gnomeService, gnomePath, gnomeService, QStringLiteral("IsInhibited")},
    [](sd_bus_message* call) { return sd_bus_message_append(call, "u", suspendFlag); }};
const SleepLockWay::Check powerManagerHolds{{powerService, powerPath, powerInterface, QStringLiteral("HasInhibit")},
                                            {}};

// The array is a temporary: its constData() lasts until the end of the append call, which copies
// the text.
QByteArray utf8(const QString& text) { return text.toUtf8(); }

// GNOME's session manager refuses an empty app id, as Debian 12's portal
// gives one to a program outside a sandbox; asked directly, it gets ours.
int gnomeArguments(sd_bus_message* call, const SleepLockWay::Asker& asker)
{
    return sd_bus_message_append(call, "susu", utf8(asker.appId).constData(), asker.windowId,
                                 utf8(asker.reason).constData(), suspendFlag);
}

int powerArguments(sd_bus_message* call, const SleepLockWay::Asker& asker)
{
    return sd_bus_message_append(call, "ss", utf8(asker.name).constData(), utf8(asker.reason).constData());
}

int portalArguments(sd_bus_message* call, const SleepLockWay::Asker& asker)
{
    // The 2 counts the dictionary's entries, each a key, its variant's type and the value; a third
    // option needs a 3 here.
    return sd_bus_message_append(call, "sua{sv}", utf8(asker.windowHandle).constData(), suspendFlag, 2, "reason", "s",
                                 utf8(asker.reason).constData(), "handle_token", "s", utf8(asker.token).constData());
}

int logindArguments(sd_bus_message* call, const SleepLockWay::Asker& asker)
{
    // "block" forbids sleep while the descriptor stays open, where SleepWatch's "delay" only puts
    // it off.
    return sd_bus_message_append(call, "ssss", "sleep", utf8(asker.name).constData(), utf8(asker.reason).constData(),
                                 "block");
}

}

// The desktop's own locks first: they are what its idle action heeds and
// what its list shows by name, and each holder answers for itself. The
// portal's answer is its word for its backend, so it is checked with the
// service behind it. logind last, where no desktop lock can be had.
const QList<SleepLockWay>& SleepLockWay::all()
{
    // clang-format off
    static const QList<SleepLockWay> ways = {
        {"GNOME session manager", Bus::Session, {gnomeService, gnomePath, gnomeService, QStringLiteral("Inhibit")},
         gnomeArguments, Grant::Cookie, {gnomeHolds}, false, QStringLiteral("Uninhibit")},
        {"power management", Bus::Session, {powerService, powerPath, powerInterface, QStringLiteral("Inhibit")},
         powerArguments, Grant::Cookie, {powerManagerHolds}, false, QStringLiteral("UnInhibit")},
        {"desktop portal", Bus::Session,
         {portalService, portalPath, QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit")},
         portalArguments, Grant::Request, {gnomeHolds, powerManagerHolds}, true, {}},
        {"logind", Bus::System,
         {QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
          QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit")},
         logindArguments, Grant::Descriptor, {}, true, {}},
    };
    // clang-format on
    return ways;
}

BusMethod SleepLockWay::portalRegistry()
{
    return {portalService, portalPath, QStringLiteral("org.freedesktop.host.portal.Registry"),
            QStringLiteral("Register")};
}

BusClient::Arguments SleepLockWay::inhibitArguments(const Asker& asker) const
{
    // The asker is copied, so the caller's may go; the way is held by pointer and must outlive the
    // function, as the static rows do.
    return [this, asker](sd_bus_message* call) { return arguments(call, asker); };
}

void SleepLockWay::release(const Lock& lock) const
{
    switch (grant) {
    case Grant::Descriptor:
        // 0 is a valid descriptor, -1 means none. The const lock keeps its number after the close,
        // so a lock is released once: a second close could hit another file given that number.
        if (lock.descriptor >= 0)
            ::close(lock.descriptor);
        return;
    case Grant::Cookie:
        // Member names are case-sensitive, and the two cookie services spell theirs differently:
        // "Uninhibit" and "UnInhibit".
        BusClient::of(bus).send(
            {inhibit.service, inhibit.path, inhibit.interface, releaseMember},
            [cookie = lock.cookie](sd_bus_message* call) { return sd_bus_message_append(call, "u", cookie); });
        return;
    case Grant::Request:
        // Goes to the request's own object, not portalPath; the path alone tells which lock ends,
        // so no arguments follow.
        BusClient::of(bus).send({inhibit.service, lock.request, requestInterface, QStringLiteral("Close")}, {});
        return;
    }
}
