#pragma once

#include <QString>

// The lines inhibit_standin records, one per call and per release: what
// the stand-in writes and what the tests expect, spelt once.
namespace StandInRecords {

inline QString ready() { return QStringLiteral("ready"); }
// How a lock was given back: "close" (a portal request's Close), "gone"
// (its caller left the bus), "uninhibit" (a cookie's UnInhibit), "hangup"
// (logind's descriptor closed).
inline QString released(const QString& how) { return QStringLiteral("released ") + how; }

// Which pipe logind's stand-in handed out, so that a test can look for its other end.
inline QString pipe(qulonglong inode) { return QStringLiteral("pipe:[%1]").arg(inode); }

// The portal's Inhibit.
inline QString portalInhibit(const QString& window, uint flags, const QString& reason)
{
    return QStringLiteral("inhibit window=%1 flags=%2 reason=%3").arg(window, QString::number(flags), reason);
}
// The power manager's Inhibit.
inline QString powerInhibit(const QString& application, const QString& reason)
{
    return QStringLiteral("inhibit application=%1 reason=%2").arg(application, reason);
}
// GNOME's session manager's Inhibit.
inline QString sessionManagerInhibit(const QString& application, uint flags, const QString& reason)
{
    return QStringLiteral("inhibit application=%1 flags=%2 reason=%3").arg(application, QString::number(flags), reason);
}
// logind's Inhibit.
inline QString login1Inhibit(const QString& what, const QString& who, const QString& mode, const QString& why)
{
    return QStringLiteral("inhibit what=%1 who=%2 mode=%3 why=%4").arg(what, who, mode, why);
}

// What Voltrun's sleep lock asks each way for, as the stand-ins record it:
// a suspend lock (portal flag 4), a "block" lock on "sleep".
inline QString voltrunReason() { return QStringLiteral("Prova di durata della batteria in corso"); }
inline QString voltrunPortalInhibit(const QString& window = QString())
{
    return portalInhibit(window, 4, voltrunReason());
}
inline QString voltrunPowerInhibit() { return powerInhibit(QStringLiteral("Voltrun"), voltrunReason()); }
// Asked directly, with the desktop entry's id: portal 1.16 gives a program
// outside a sandbox none, and GNOME's session manager refuses an empty one.
inline QString voltrunSessionManagerInhibit()
{
    return sessionManagerInhibit(QStringLiteral("voltrun"), 4, voltrunReason());
}
inline QString voltrunLogin1Inhibit()
{
    return login1Inhibit(QStringLiteral("sleep"), QStringLiteral("Voltrun"), QStringLiteral("block"), voltrunReason());
}

}
