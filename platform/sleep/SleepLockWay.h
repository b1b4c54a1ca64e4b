#pragma once

#include <buses/Bus.h>
#include <buses/BusClient.h>
#include <buses/BusMethod.h>

#include <QList>
#include <QString>
#include <QStringList>

// One way to a sleep lock: whom to ask and how, how the answer becomes a
// lock, who says that the lock is really held, and how it goes back. The
// ways are tried in the order of all(); a new way is one more row there.
struct SleepLockWay {
    // What the asking knows of the program.
    struct Asker {
        QString name;  // as the system lists the holder: "Voltrun"
        QString appId; // the desktop entry's id: "voltrun"
        QString reason;
        QString windowHandle; // "x11:<id>" for the portal, or empty
        uint windowId = 0;
        QString token; // the portal request's handle_token
    };

    struct Lock {
        const SleepLockWay* way = nullptr;
        QString request; // the portal's request object
        uint cookie = 0;
        int descriptor = -1;
        // The services whose going ends it, by their well-known names.
        QStringList holders;
    };

    // A call whose true answer says that the lock is held.
    struct Check {
        BusMethod method;
        BusClient::Arguments arguments;
    };

    enum class Grant {
        Cookie,     // the reply is a number that the release names
        Descriptor, // the reply is a descriptor, held until closed
        Request,    // the reply names a request; its Response 0 grants it
    };

    const char* name; // as stderr names the way
    Bus bus;
    BusMethod inhibit;
    int (*arguments)(sd_bus_message* call, const Asker& asker);
    Grant grant;
    // Asked in turn; the first whose service is on the bus decides.
    QList<Check> checks;
    // Whether a lock stands where none of the checks' services is on the bus.
    bool standsUnchecked;
    // The member that gives a cookie back.
    QString releaseMember;

    static const QList<SleepLockWay>& all();
    // The portal's own host registry, which newer portals learn the app id from.
    static BusMethod portalRegistry();

    BusClient::Arguments inhibitArguments(const Asker& asker) const;
    // Gives the lock back: a cookie or a request by a call, a descriptor by closing it.
    void release(const Lock& lock) const;
};
