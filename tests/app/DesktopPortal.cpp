/*
 * Runs two portal processes on the session bus and polls it for the names they take. The
 * constructor starts the backend, waits for its name, then starts the portal and waits for that
 * one too, so readiness means the second name had an owner. Both get one environment, with home
 * and runtime directory in the object's temporary directory. Destruction lets a stopped portal go
 * on, then kills and reaps both.
 */
#include "DesktopPortal.h"

#include "ProgramProcess.h"

#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QTest>

#include <csignal>

const QString DesktopPortal::portalBinary = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString DesktopPortal::gtkBackendBinary = QStringLiteral("/usr/libexec/xdg-desktop-portal-gtk");

bool nameOwned(const QDBusConnection& bus, const QString& name, int timeoutMs)
{
    return QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(name).value(); }, timeoutMs);
}

bool nameOwnedBy(const QDBusConnection& bus, const QString& name, qint64 pid, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // While nobody owns the name the reply is an error, so the poll goes on instead of
            // comparing a pid that means nothing.
            const QDBusReply<uint> owner = bus.interface()->servicePid(name);
            return owner.isValid() && qint64(owner.value()) == pid;
        },
        timeoutMs);
}

bool DesktopPortal::installed() { return QFileInfo::exists(portalBinary) && QFileInfo::exists(gtkBackendBinary); }

DesktopPortal::DesktopPortal(const QString& desktop)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
    environment.insert(QStringLiteral("GTK_USE_PORTAL"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    for (QProcess* process : {&m_backend, &m_portal}) {
        process->setProcessEnvironment(environment);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
    }
    // The backend first: the portal picks its backends as it starts.
    m_backend.start(gtkBackendBinary, {QStringLiteral("--replace")});
    // On a timeout the portal is never started and m_ready stays false; the destructor still runs
    // over both processes.
    if (!nameOwned(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.impl.portal.desktop.gtk")))
        return;
    m_portal.start(portalBinary, {QStringLiteral("--replace")});
    m_ready = nameOwned(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.portal.Desktop"));
}

DesktopPortal::~DesktopPortal()
{
    resume();
    // Each is reaped here, before the members go: m_home is declared first, so its directory is
    // removed last, when neither process uses it.
    for (QProcess* process : {&m_portal, &m_backend}) {
        process->kill();
        process->waitForFinished();
    }
}

void DesktopPortal::pause() { signalProcess(m_portal, SIGSTOP); }

void DesktopPortal::resume() { signalProcess(m_portal, SIGCONT); }
