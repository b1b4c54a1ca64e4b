// Stands in for the desktop portal, the desktop's power manager, GNOME's
// session manager and screen saver, the freedesktop screen saver (on the
// session bus) or logind (on the system bus) as far as their locks go. It
// grants each Inhibit call and prints one line on stdout for each call and
// each release; the logind one hands out the write end of a pipe and sees
// the release as the hang-up of the read end, as logind does. The portal
// one puts the request where handle_token says and answers on it with
// Response, as the real portal does, and records "response unheard" where
// its caller did not listen for that Response before it asked. GNOME's
// refuses an empty app id, as gnome-session does; it and the power
// manager say whether they hold a lock (IsInhibited, HasInhibit). The
// logind one also hands out delay locks, recorded on lines of their own
// that start with "delay ", and sends PrepareForSleep(true) or (false) for
// each line "sleep" or "wake" on its stdin; a delay lock's release then
// says how long after the signal it came. A line "drop" lets every delay
// lock go from logind's end.
//
// Usage: inhibit_standin SERVICE [ANSWER]
// SERVICE: portal, powermanagement, gnome, screensaver or login1. ANSWER:
// DELAY_MS holds each answer back that long; "never" never answers;
// "refuse" makes the portal answer Response 2, as it does where its backend
// cannot keep the system awake, and the power manager refuse each lock;
// "refuseonce" makes the power manager refuse the first, as one that has
// just taken its name may; "owntoken" makes the portal put the request on
// a path of its own; "uncheckable" makes GNOME's grant each lock and never
// answer IsInhibited; "leave" makes the power manager give up its name
// before it grants the lock; "noresponse" makes the portal answer Inhibit
// and never send Response. For logind's delay locks, "refuse" denies each
// one as polkit does, and "nofd" and "wrongtype" answer with no argument,
// or with a string, in place of the descriptor.
#include "StandInRecords.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

namespace {

int g_delayMs = 0; // -1: never
bool g_refuse = false;
bool g_ownToken = false;
bool g_refuseOnce = false;
QString g_delayAnswer;
bool g_uncheckable = false;
bool g_leave = false;
bool g_noResponse = false;

void record(const QString& line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

void answer(const QDBusConnection& bus, const QDBusMessage& call, const QVariant& value)
{
    if (g_delayMs < 0)
        return;
    const QDBusMessage reply = call.createReply(value);
    QTimer::singleShot(g_delayMs, qApp, [bus, reply] { QDBusConnection(bus).send(reply); });
}

// One granted portal lock: the request object its caller closes.
class Request : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    Request(const QDBusConnection& bus, const QString& caller, const QString& path)
        : m_bus(bus)
        , m_path(path)
        , m_callerWatch(caller, bus, QDBusServiceWatcher::WatchForUnregistration)
    {
        m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots);
        connect(&m_callerWatch, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { released(QStringLiteral("gone")); });
    }

public slots:
    void Close() { released(QStringLiteral("close")); }

private:
    void released(const QString& how)
    {
        if (std::exchange(m_released, true))
            return;
        record(StandInRecords::released(how));
        m_bus.unregisterObject(m_path);
        deleteLater();
    }

    QDBusConnection m_bus;
    QString m_path;
    bool m_released = false;
    QDBusServiceWatcher m_callerWatch;
};

class Portal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    explicit Portal(const QDBusConnection& bus)
        : m_bus(bus)
    {
    }

public slots:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options, const QDBusMessage& call)
    {
        record(StandInRecords::portalInhibit(window, flags, options.value(QStringLiteral("reason")).toString()));
        const QString caller = call.service();
        if (!listensForResponse(caller))
            record(QStringLiteral("response unheard"));
        QString token = options.value(QStringLiteral("handle_token")).toString();
        if (token.isEmpty() || g_ownToken)
            token = QStringLiteral("t%1").arg(++m_requests);
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(caller.mid(1).replace(QLatin1Char('.'), QLatin1Char('_')), token);
        if (!g_refuse)
            new Request(m_bus, caller, path);
        call.setDelayedReply(true);
        answer(m_bus, call, QVariant::fromValue(QDBusObjectPath(path)));
        if (g_delayMs >= 0 && !g_noResponse) {
            QDBusMessage response = QDBusMessage::createTargetedSignal(
                caller, path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            response << uint(g_refuse ? 2 : 0) << QVariantMap();
            QTimer::singleShot(g_delayMs, qApp, [bus = m_bus, response] { QDBusConnection(bus).send(response); });
        }
        return {};
    }

private:
    // Whether the bus would already hand caller a Response, as its match rules say.
    bool listensForResponse(const QString& caller)
    {
        const QDBusMessage rules = m_bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus.Debug.Stats"), QStringLiteral("GetAllMatchRules")));
        const auto all = qdbus_cast<QMap<QString, QStringList>>(rules.arguments().value(0));
        const QStringList own = all.value(caller);
        return std::any_of(own.begin(), own.end(),
                           [](const QString& rule) { return rule.contains(QStringLiteral("member='Response'")); });
    }

    QDBusConnection m_bus;
    int m_requests = 0;
};

// One lock that a cookie names, given back by UnInhibit or Uninhibit, or
// by its caller leaving the bus.
class Cookie : public QObject {
    Q_OBJECT

public:
    Cookie(const QDBusConnection& bus, const QString& caller, uint value, QObject* parent)
        : QObject(parent)
        , m_value(value)
        , m_callerWatch(caller, bus, QDBusServiceWatcher::WatchForUnregistration)
    {
        connect(&m_callerWatch, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { released(QStringLiteral("gone")); });
    }

    uint value() const { return m_value; }

    // Once: a caller that leaves the bus right after its UnInhibit is
    // heard leaving before this goes.
    void released(const QString& how)
    {
        if (std::exchange(m_released, true))
            return;
        record(StandInRecords::released(how));
        deleteLater();
    }

private:
    uint m_value;
    bool m_released = false;
    QDBusServiceWatcher m_callerWatch;
};

class Cookies : public QObject {
public:
    explicit Cookies(const QDBusConnection& bus)
        : m_bus(bus)
    {
    }

    bool holding() const { return !findChildren<Cookie*>().isEmpty(); }

    void grant(const QDBusMessage& call)
    {
        auto* cookie = new Cookie(m_bus, call.service(), ++m_count, this);
        call.setDelayedReply(true);
        answer(m_bus, call, QVariant::fromValue(cookie->value()));
    }

    void release(uint value)
    {
        for (Cookie* cookie : findChildren<Cookie*>()) {
            if (cookie->value() == value) {
                cookie->setParent(nullptr);
                cookie->released(QStringLiteral("uninhibit"));
            }
        }
    }

protected:
    QDBusConnection m_bus;

private:
    uint m_count = 0;
};

// org.freedesktop.PowerManagement.Inhibit and org.freedesktop.ScreenSaver
// take the same calls.
class ApplicationInhibit : public Cookies {
    Q_OBJECT

public:
    using Cookies::Cookies;

public slots:
    uint Inhibit(const QString& application, const QString& reason, const QDBusMessage& call)
    {
        record(StandInRecords::powerInhibit(application, reason));
        if (g_refuse || std::exchange(g_refuseOnce, false)) {
            call.setDelayedReply(true);
            m_bus.send(call.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method")));
            return 0;
        }
        // Gone from the bus, as the daemon has it, before the grant leaves.
        if (g_leave)
            m_bus.unregisterService(QStringLiteral("org.freedesktop.PowerManagement"));
        grant(call);
        return 0;
    }
    void UnInhibit(uint cookie) { release(cookie); }
    bool HasInhibit() { return holding(); }
    bool GetActive() { return false; }
};

class PowerManagement : public ApplicationInhibit {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")

public:
    using ApplicationInhibit::ApplicationInhibit;
};

class ScreenSaver : public ApplicationInhibit {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    using ApplicationInhibit::ApplicationInhibit;
};

class GnomeSessionManager : public Cookies {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")

public:
    using Cookies::Cookies;

public slots:
    uint Inhibit(const QString& application, uint window, const QString& reason, uint flags, const QDBusMessage& call)
    {
        Q_UNUSED(window);
        record(StandInRecords::sessionManagerInhibit(application, flags, reason));
        if (application.isEmpty()) {
            call.setDelayedReply(true);
            m_bus.send(call.createErrorReply(QStringLiteral("org.gnome.SessionManager.GeneralError"),
                                             QStringLiteral("Application ID not specified")));
            return 0;
        }
        grant(call);
        return 0;
    }
    void Uninhibit(uint cookie) { release(cookie); }
    // Only suspend locks are ever asked for here.
    bool IsInhibited(uint flags, const QDBusMessage& call)
    {
        if (g_uncheckable)
            call.setDelayedReply(true);
        return (flags & 4) && holding();
    }
};

class GnomeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.ScreenSaver")

public slots:
    bool GetActive() { return false; }
};

class Login1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    explicit Login1(const QDBusConnection& bus)
        : m_bus(bus)
        , m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_input, &QSocketNotifier::activated, this, &Login1::readInput);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode,
                                    const QDBusMessage& call)
    {
        const bool delay = mode == QStringLiteral("delay");
        const QString kind = delay ? QStringLiteral("delay ") : QString();
        record(kind + StandInRecords::login1Inhibit(what, who, mode, why));
        // Refused as logind refuses them: with InvalidArgs.
        if (!delay && mode != QStringLiteral("block")) {
            m_bus.send(call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Invalid mode ") + mode));
            return {};
        }
        call.setDelayedReply(true);
        if (delay && g_refuse) {
            m_bus.send(call.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Permission denied")));
            return {};
        }
        if (delay && g_delayAnswer == QStringLiteral("nofd")) {
            m_bus.send(call.createReply());
            return {};
        }
        if (delay && g_delayAnswer == QStringLiteral("wrongtype")) {
            m_bus.send(call.createReply(QStringLiteral("granted")));
            return {};
        }
        if (g_delayMs < 0)
            return {};
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            qFatal("no pipe");
        struct stat status = {};
        fstat(ends[1], &status);
        // Which pipe it is, so that a test can look for its other end.
        record(kind + StandInRecords::pipe(status.st_ino));
        auto* hangup = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
        if (delay)
            m_delayLocks << hangup;
        connect(hangup, &QSocketNotifier::activated, this, [this, hangup, kind, delay, end = ends[0]] {
            char byte;
            if (read(end, &byte, 1) > 0)
                return;
            m_delayLocks.removeOne(hangup);
            const bool afterSignal = delay && m_sleepSent.isValid();
            record(kind + StandInRecords::released(QStringLiteral("hangup"))
                   + (afterSignal ? QStringLiteral(" %1 ms after PrepareForSleep").arg(m_sleepSent.elapsed())
                                  : QString()));
            hangup->setEnabled(false);
            hangup->deleteLater();
            close(end);
        });
        answer(m_bus, call, QVariant::fromValue(QDBusUnixFileDescriptor(ends[1])));
        close(ends[1]);
        return {};
    }

private:
    void readInput()
    {
        char line[64] = {};
        const ssize_t size = read(STDIN_FILENO, line, sizeof line - 1);
        if (size <= 0) {
            m_input.setEnabled(false);
            return;
        }
        for (const QByteArray& word : QByteArray(line, size).split('\n')) {
            if (word == "drop")
                dropDelayLocks();
            if (word != "sleep" && word != "wake")
                continue;
            const bool start = word == "sleep";
            if (start)
                m_sleepSent.start();
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                             QStringLiteral("org.freedesktop.login1.Manager"),
                                                             QStringLiteral("PrepareForSleep"));
            signal << start;
            m_bus.send(signal);
        }
    }

    // Lets every delay lock go from its own end, as logind does when it
    // forgets one.
    void dropDelayLocks()
    {
        for (QSocketNotifier* hangup : std::exchange(m_delayLocks, {})) {
            close(int(hangup->socket()));
            record(QStringLiteral("delay ") + StandInRecords::released(QStringLiteral("dropped")));
            hangup->setEnabled(false);
            hangup->deleteLater();
        }
    }

    QDBusConnection m_bus;
    QSocketNotifier m_input;
    QElapsedTimer m_sleepSent;
    QList<QSocketNotifier*> m_delayLocks;
};

bool serve(QDBusConnection bus, const QString& name, const QString& path, QObject* object)
{
    return bus.registerObject(path, object, QDBusConnection::ExportAllSlots) && bus.registerService(name);
}

}

int main(int argc, char** argv)
{
    // Ends with whoever started it, a test or a shell.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString service = arguments.value(1);
    const QString delay = arguments.value(2);
    g_delayMs = delay == QStringLiteral("never") ? -1 : delay.toInt();
    g_refuse = delay == QStringLiteral("refuse");
    g_ownToken = delay == QStringLiteral("owntoken");
    g_refuseOnce = delay == QStringLiteral("refuseonce");
    g_delayAnswer = delay;
    g_uncheckable = delay == QStringLiteral("uncheckable");
    g_leave = delay == QStringLiteral("leave");
    g_noResponse = delay == QStringLiteral("noresponse");

    bool served = false;
    if (service == QStringLiteral("portal")) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        served = serve(bus, QStringLiteral("org.freedesktop.portal.Desktop"),
                       QStringLiteral("/org/freedesktop/portal/desktop"), new Portal(bus));
    } else if (service == QStringLiteral("powermanagement")) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        served = serve(bus, QStringLiteral("org.freedesktop.PowerManagement"),
                       QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"), new PowerManagement(bus));
    } else if (service == QStringLiteral("screensaver")) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        auto* screenSaver = new ScreenSaver(bus);
        served = bus.registerObject(QStringLiteral("/ScreenSaver"), screenSaver, QDBusConnection::ExportAllSlots)
            && serve(bus, QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                     screenSaver);
    } else if (service == QStringLiteral("gnome")) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        served = serve(bus, QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
                       new GnomeScreenSaver)
            && serve(bus, QStringLiteral("org.gnome.SessionManager"), QStringLiteral("/org/gnome/SessionManager"),
                     new GnomeSessionManager(bus));
    } else if (service == QStringLiteral("login1")) {
        QDBusConnection bus = QDBusConnection::systemBus();
        served = serve(bus, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                       new Login1(bus));
    }
    if (!served) {
        std::fprintf(stderr, "inhibit_standin: cannot serve %s\n", qUtf8Printable(service));
        return 2;
    }
    record(StandInRecords::ready());
    return app.exec();
}

#include "inhibit_standin.moc"
