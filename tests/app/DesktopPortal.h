#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Whether a name is owned on the bus within timeoutMs.
bool nameOwned(const QDBusConnection& bus, const QString& name, int timeoutMs = 10000);
// Owned by that process: a holder that is ending may still own the name
// for a while after it is gone.
bool nameOwnedBy(const QDBusConnection& bus, const QString& name, qint64 pid, int timeoutMs = 10000);

// The real xdg-desktop-portal with its gtk backend, for a desktop named as
// XDG_CURRENT_DESKTOP names it, on the session bus the test runs with, in a
// scratch home and runtime directory.
class DesktopPortal {
public:
    static const QString portalBinary;
    static const QString gtkBackendBinary;
    static bool installed();

    explicit DesktopPortal(const QString& desktop);
    ~DesktopPortal();
    DesktopPortal(const DesktopPortal&) = delete;
    DesktopPortal& operator=(const DesktopPortal&) = delete;

    bool ready() const { return m_ready; }
    // Holds the portal still, as a machine under load would, and lets it go on.
    void pause();
    void resume();

private:
    QTemporaryDir m_home;
    QProcess m_backend;
    QProcess m_portal;
    bool m_ready = false;
};
