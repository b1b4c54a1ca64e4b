// The sleep lock against the desktops' own real holders, each on the
// private buses the test runs on (with_buses.sh), in a scratch home:
// GNOME's session manager (as its systemd user unit starts it, with no
// user manager, or --builtin where it has that; a session with no
// components) beside the real portal and its gtk backend;
// xfce4-power-manager; and systemd-logind, in a mount namespace of its own
// with its own /run/systemd (with_logind.sh). Each is asked whether it
// holds, as the desktop would ask it before it suspends; the stand-ins of
// the other tests are held to what the real ones refuse and answer.
#include "BusMonitor.h"
#include "DesktopPortal.h"
#include "ProgramProcess.h"
#include "SleepLockChecks.h"

#include <StandIn.h>

#include <sleep/SleepInhibitor.h>

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

const QString gnomeSessionService = QStringLiteral("/usr/libexec/gnome-session-service");
const QString gnomeSessionBinary = QStringLiteral("/usr/libexec/gnome-session-binary");
const QString powerManagerBinary = QStringLiteral("/usr/bin/xfce4-power-manager");
const QString logindBinary = QStringLiteral("/lib/systemd/systemd-logind");

// This string serves GNOME's session manager both as bus name and as interface name, so gnome()
// passes it twice.
const QString gnomeService = QStringLiteral("org.gnome.SessionManager");
const QString powerService = QStringLiteral("org.freedesktop.PowerManagement");
const QString powerPath = QStringLiteral("/org/freedesktop/PowerManagement/Inhibit");
const QString powerInterface = QStringLiteral("org.freedesktop.PowerManagement.Inhibit");
const QString logindService = QStringLiteral("org.freedesktop.login1");
// The RealLogind test compares this text with the reason the program itself gives to logind, so it
// has to stay identical to the program's wording, letter for letter.
const QString reason = QStringLiteral("Prova di durata della batteria in corso");

// A poll's call: short, so that a service that keeps silent does not use
// up the wait it is polled in.
constexpr int shortCallMs = 500;

QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}, int timeoutMs = 5000)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection(bus).call(message, QDBus::Block, timeoutMs);
}

// An empty path addresses the session manager itself; any other path is taken as one of the
// inhibitor objects it hands out, which answer on an interface of their own. That is why the path
// chooses the interface too.
QDBusMessage gnome(const QString& method, const QVariantList& arguments = {}, const QString& path = {})
{
    return call(QDBusConnection::sessionBus(), gnomeService,
                path.isEmpty() ? QStringLiteral("/org/gnome/SessionManager") : path,
                path.isEmpty() ? gnomeService : QStringLiteral("org.gnome.SessionManager.Inhibitor"), method,
                arguments);
}

QDBusMessage powerManager(const QString& method, const QVariantList& arguments = {})
{
    return call(QDBusConnection::sessionBus(), powerService, powerPath, powerInterface, method, arguments);
}

// The 4 is the same flag StandInsAnswer passes to Inhibit, so the question and the lock concern
// the same thing. The uint matters: QtDBus would send a plain int with signature "i" where the
// method takes "u".
bool gnomeInhibited() { return gnome(QStringLiteral("IsInhibited"), {uint(4)}).arguments().value(0).toBool(); }

// The app ids of GNOME's inhibitors, as its list of what keeps it awake names them.
QStringList gnomeAppIds()
{
    QStringList ids;
    // GetInhibitors gives only object paths, in an array that QtDBus leaves undecoded, hence the
    // cast. Each name then costs a further call to the inhibitor's own object.
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(gnome(QStringLiteral("GetInhibitors")).arguments().value(0));
    for (const QDBusObjectPath& path : paths)
        ids << gnome(QStringLiteral("GetAppId"), {}, path.path()).arguments().value(0).toString();
    return ids;
}

bool powerManagerInhibited() { return powerManager(QStringLiteral("HasInhibit")).arguments().value(0).toBool(); }

// Polls the condition while the event loop keeps running and returns as soon as it holds; false
// means it never held in that time. The timeout comes first so that a lambda can close the call.
bool within(int timeoutMs, const std::function<bool()>& condition) { return QTest::qWaitFor(condition, timeoutMs); }

// A holder back on the bus is asked as its name appears; one that refuses
// as it starts is asked again after the first retry and then after its
// doubling, each asking within its own time limit.
constexpr int backWithinMs =
    SleepInhibitor::firstRetryMs + 2 * SleepInhibitor::firstRetryMs + SleepInhibitor::answerTimeoutMs;

// One daemon of the desktop's, started in a scratch home on the test's buses.
class Daemon {
public:
    // Only prepares the process: the environment has to be complete before start() uses it. It
    // begins as a copy of the test's own, so the bus addresses set for the test reach the daemon
    // too.
    Daemon(QString binary, QStringList arguments, QString service, QDBusConnection bus)
        : m_binary(std::move(binary))
        , m_arguments(std::move(arguments))
        , m_service(std::move(service))
        , m_bus(std::move(bus))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // All five point at the same scratch directory, so configuration is looked up directly
        // under home() and not under a .config in it. GnomeSession relies on this when it places
        // its session file.
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.insert(QLatin1String(name), m_home.path());
        // Keeps GTK from connecting to the accessibility bus.
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        // Sends systemd's log to standard error, which the merged channels bring into output() for
        // the failure messages.
        environment.insert(QStringLiteral("SYSTEMD_LOG_TARGET"), QStringLiteral("console"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    // The body runs before any member is destroyed, so the daemon has ended while its scratch home
    // still exists.
    ~Daemon() { stop(); }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    QString home() const { return m_home.path(); }

    bool start()
    {
        m_process.start(m_binary, m_arguments);
        return m_process.waitForStarted() && nameOwnedBy(m_bus, m_service, m_process.processId());
    }

    // As a desktop ends it, and waited for until its name has gone.
    void stop()
    {
        // Covers a daemon that never started, and the destructor running after a test has already
        // called stop().
        if (m_process.state() == QProcess::NotRunning)
            return;
        signalProcess(m_process, SIGTERM);
        // A daemon that ignores SIGTERM for 5 seconds is killed, so that a stuck one can't outlive
        // its test.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
        // The process may be gone a moment before the bus drops its name. Without this wait, a
        // start() right after could see the old owner and return before the new daemon is on the
        // bus.
        within(5000, [&] { return !nameOwned(m_bus, m_service, 0); });
    }

    // Reading drains the buffer: a second call gives only what was written since the first.
    QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

private:
    QTemporaryDir m_home;
    QString m_binary;
    QStringList m_arguments;
    QString m_service;
    QDBusConnection m_bus;
    QProcess m_process;
};

bool gnomeSessionInstalled() { return QFileInfo::exists(gnomeSessionService) || QFileInfo::exists(gnomeSessionBinary); }

// The session manager's own process, as gnome-session-manager@.service
// runs it: gnome-session-service from GNOME 49 on, gnome-session-binary
// --systemd-service in GNOME 48, which has lost --builtin. GNOME 43's
// --systemd-service wants a systemd user manager; --builtin runs alone.
QStringList gnomeSessionCommand()
{
    const QString session = QStringLiteral("--session=voltrun-tests");
    if (QFileInfo::exists(gnomeSessionService))
        return {gnomeSessionService, session};
    QProcess help;
    help.start(gnomeSessionBinary, {QStringLiteral("--help")});
    help.waitForFinished();
    const bool builtin = help.readAllStandardOutput().contains("--builtin");
    return {gnomeSessionBinary, builtin ? QStringLiteral("--builtin") : QStringLiteral("--systemd-service"), session};
}

// gnome-session with a session that starts nothing.
class GnomeSession : public Daemon {
public:
    GnomeSession()
        : GnomeSession(gnomeSessionCommand())
    {
    }

    // Hides Daemon::start() and does not override it, since that one isn't virtual: the check on
    // the session file applies only when called on a GnomeSession.
    bool start() { return m_written && Daemon::start(); }

private:
    explicit GnomeSession(const QStringList& command)
        : Daemon(command.first(), command.mid(1), gnomeService, QDBusConnection::sessionBus())
    {
        QDir(home()).mkpath(QStringLiteral("gnome-session/sessions"));
        QFile session(home() + QStringLiteral("/gnome-session/sessions/voltrun-tests.session"));
        m_written = session.open(QIODevice::WriteOnly)
            && session.write("[GNOME Session]\nName=Voltrun tests\nRequiredComponents=\n") > 0;
    }

    bool m_written = false;
};

enum class End { Ferma, Close, Sigterm, Sigkill };

struct GnomeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // characters googletest accepts there.
    const char* name;
    End end;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GnomeCase; without it a failing case would be shown as raw bytes.
void PrintTo(const GnomeCase& row, std::ostream* out) { *out << row.name; }

const GnomeCase gnomeCases[] = {
    {"ReleasedOnFerma", End::Ferma},
    {"ReleasedOnClose", End::Close},
    {"ReleasedOnSigterm", End::Sigterm},
    {"ReleasedOnSigkill", End::Sigkill},
};

class RealGnome : public testing::TestWithParam<GnomeCase> {};

TEST_P(RealGnome, InhibitedFromAvviaToTheEnd)
{
    const GnomeCase& row = GetParam();
    if (!gnomeSessionInstalled() || !DesktopPortal::installed())
        GTEST_SKIP() << "gnome-session-bin, xdg-desktop-portal or xdg-desktop-portal-gtk is not installed "
                        "(scripts/setup)";
    GnomeSession session;
    ASSERT_TRUE(session.start()) << session.output().toStdString();
    DesktopPortal portal(QStringLiteral("GNOME"));
    ASSERT_TRUE(portal.ready());

    QTemporaryDir home;
    ProgramProcess program = ProgramProcess::onBuses(home.path(), QString());
    const XWindow window = program.window();
    ASSERT_TRUE(window.valid());
    EXPECT_FALSE(gnomeInhibited());
    window.click(avviaButton().x(), avviaButton().y());
    EXPECT_TRUE(within(5000, gnomeInhibited)) << program.standardError().toStdString();
    EXPECT_EQ(gnomeAppIds(), QStringList{QStringLiteral("voltrun")}) << "one lock, in GNOME's list by its name";

    // Seen passing on the bus: given back by the program, not dropped by
    // gnome-session as the program leaves the bus.
    BusMonitor uninhibit(QStringLiteral("type='method_call',interface='org.gnome.SessionManager',member='Uninhibit'"));
    ASSERT_TRUE(uninhibit.ready());
    switch (row.end) {
    case End::Ferma:
        window.click(fermaButton().x(), fermaButton().y());
        EXPECT_TRUE(within(5000, [] { return !gnomeInhibited(); })) << "released with the window still open";
        window.requestClose();
        EXPECT_EQ(program.waitForExit(5000), 0);
        break;
    case End::Close:
        window.requestClose();
        EXPECT_EQ(program.waitForExit(5000), 0);
        break;
    case End::Sigterm:
        program.signal(SIGTERM);
        EXPECT_EQ(program.waitForExit(5000), 0);
        break;
    case End::Sigkill:
        program.signal(SIGKILL);
        program.waitForExit(5000);
        break;
    }
    EXPECT_TRUE(within(5000, [] { return !gnomeInhibited(); }));
    EXPECT_EQ(gnomeAppIds(), QStringList());
    if (row.end != End::Sigkill) {
        EXPECT_TRUE(within(5000, [&] { return uninhibit.count(QStringLiteral("Uninhibit")) == 1; }))
            << "given back by the program itself";
    }
    EXPECT_EQ(program.linesStartingWith(QStringLiteral("voltrun: cannot keep")), 0);
    EXPECT_EQ(program.linesStartingWith(QStringLiteral("voltrun: the sleep lock")), 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, RealGnome, testing::ValuesIn(gnomeCases),
                         [](const testing::TestParamInfo<GnomeCase>& tested) { return tested.param.name; });

// What the stand-ins answer, beside what the real ones answer: an empty
// app id, a lock, whether it holds, and its release.
struct Answers {
    const char* name;
    const char* standIn;
    const char* realBinary;
};

void PrintTo(const Answers& row, std::ostream* out) { *out << row.name; }

const Answers answers[] = {
    {"GnomeStandIn", "gnome", nullptr},
    {"GnomeSession", nullptr, "gnome-session"},
    {"PowerManagementStandIn", "powermanagement", nullptr},
    {"XfcePowerManager", nullptr, "xfce4-power-manager"},
};

class StandInsAnswer : public testing::TestWithParam<Answers> {};

TEST_P(StandInsAnswer, AsTheRealOnes)
{
    const Answers& row = GetParam();
    const bool isGnome = QByteArray(row.name).startsWith("Gnome");
    std::optional<StandIn> standIn;
    std::optional<GnomeSession> session;
    std::optional<Daemon> powerDaemon;
    if (row.standIn) {
        ASSERT_TRUE(standIn.emplace(QLatin1String(row.standIn)).ready());
    } else if (isGnome) {
        if (!gnomeSessionInstalled())
            GTEST_SKIP() << "gnome-session-bin is not installed (scripts/setup)";
        ASSERT_TRUE(session.emplace().start());
    } else {
        if (!QFileInfo::exists(powerManagerBinary))
            GTEST_SKIP() << "xfce4-power-manager is not installed (scripts/setup)";
        ASSERT_TRUE(powerDaemon
                        .emplace(powerManagerBinary, QStringList{QStringLiteral("--no-daemon")}, powerService,
                                 QDBusConnection::sessionBus())
                        .start());
    }

    const auto inhibit = [&](const QString& id) {
        return isGnome ? gnome(QStringLiteral("Inhibit"), {id, uint(0), reason, uint(4)})
                       : powerManager(QStringLiteral("Inhibit"), {id, reason});
    };
    const auto holds = [&] { return isGnome ? gnomeInhibited() : powerManagerInhibited(); };
    EXPECT_FALSE(holds());
    const QDBusMessage empty = inhibit(QString());
    // GNOME 49's gnome-session-service takes an empty app id; 43 and 48
    // refuse it, and so does the stand-in, never more lenient than either.
    const bool refusesEmptyId = row.standIn || !QFileInfo::exists(gnomeSessionService);
    if (isGnome && refusesEmptyId) {
        EXPECT_EQ(empty.errorName(), QStringLiteral("org.gnome.SessionManager.GeneralError"));
        EXPECT_EQ(empty.errorMessage(), QStringLiteral("Application ID not specified"));
    } else if (isGnome) {
        EXPECT_EQ(empty.type(), QDBusMessage::ReplyMessage) << empty.errorMessage().toStdString();
        gnome(QStringLiteral("Uninhibit"), {empty.arguments().value(0)});
    } else {
        EXPECT_EQ(empty.type(), QDBusMessage::ReplyMessage) << "xfce4-power-manager takes an empty name";
        powerManager(QStringLiteral("UnInhibit"), {empty.arguments().value(0)});
    }
    const QDBusMessage granted = inhibit(QStringLiteral("voltrun"));
    ASSERT_EQ(granted.type(), QDBusMessage::ReplyMessage) << granted.errorMessage().toStdString();
    ASSERT_EQ(granted.signature(), QStringLiteral("u"));
    EXPECT_TRUE(within(2000, holds));
    if (isGnome)
        gnome(QStringLiteral("Uninhibit"), {granted.arguments().value(0)});
    else
        powerManager(QStringLiteral("UnInhibit"), {granted.arguments().value(0)});
    EXPECT_TRUE(within(2000, [&] { return !holds(); }));
}

INSTANTIATE_TEST_SUITE_P(Holders, StandInsAnswer, testing::ValuesIn(answers),
                         [](const testing::TestParamInfo<Answers>& tested) { return tested.param.name; });

// The names in the power manager's list; it keeps no reason.
QStringList powerManagerList()
{
    return powerManager(QStringLiteral("GetInhibitors")).arguments().value(0).toStringList();
}

TEST(RealXfce, PowerManagerRestartedDuringARunGivesTheLockAgain)
{
    if (!QFileInfo::exists(powerManagerBinary))
        GTEST_SKIP() << "xfce4-power-manager is not installed (scripts/setup)";
    Daemon powerDaemon(powerManagerBinary, {QStringLiteral("--no-daemon")}, powerService,
                       QDBusConnection::sessionBus());
    ASSERT_TRUE(powerDaemon.start()) << powerDaemon.output().toStdString();

    QTemporaryDir home;
    ProgramProcess program = ProgramProcess::onBuses(home.path(), QString());
    const XWindow window = program.window();
    ASSERT_TRUE(window.valid());
    window.click(avviaButton().x(), avviaButton().y());
    ASSERT_TRUE(within(5000, powerManagerInhibited)) << program.standardError().toStdString();
    EXPECT_EQ(powerManagerList(), QStringList{QStringLiteral("Voltrun")});

    powerDaemon.stop();
    EXPECT_TRUE(within(
        5000, [&] { return program.linesStartingWith(QStringLiteral("voltrun: the sleep lock was lost (")) == 1; }));
    ASSERT_TRUE(powerDaemon.start()) << powerDaemon.output().toStdString();
    QElapsedTimer back;
    back.start();
    // Its list, not HasInhibit alone: a lock asked for as it starts may be
    // granted and then found not held, and given back.
    const QString heldAgain = QStringLiteral("voltrun: the sleep lock is held again (power management)");
    EXPECT_TRUE(within(backWithinMs, [&] {
        return program.linesStartingWith(heldAgain) == 1
            && powerManagerList() == QStringList{QStringLiteral("Voltrun")};
    })) << program.standardError().toStdString();
    std::printf("taken again %lld ms after xfce4-power-manager was back\n", back.elapsed());
    EXPECT_TRUE(powerManagerInhibited());

    // The program's own release, seen on the bus; then the power manager
    // holds nothing, or has left the bus: xfce4-power-manager restarted
    // under load sometimes gives up its name as the last lock goes.
    BusMonitor uninhibit(
        QStringLiteral("type='method_call',interface='org.freedesktop.PowerManagement.Inhibit',member='UnInhibit'"));
    ASSERT_TRUE(uninhibit.ready());
    window.click(fermaButton().x(), fermaButton().y());
    EXPECT_TRUE(within(5000, [&] { return uninhibit.count(QStringLiteral("UnInhibit")) == 1; }))
        << "given back by the program";
    EXPECT_TRUE(within(5000, [] {
        const QDBusMessage reply = call(QDBusConnection::sessionBus(), powerService, powerPath, powerInterface,
                                        QStringLiteral("HasInhibit"), {}, shortCallMs);
        return reply.type() == QDBusMessage::ReplyMessage ? !reply.arguments().value(0).toBool()
                                                          : !nameOwned(QDBusConnection::sessionBus(), powerService, 0);
    }));
    window.requestClose();
    EXPECT_EQ(program.waitForExit(5000), 0);
}

// Mirrors one entry of logind's reply, four strings and two unsigned numbers. The operators below
// read and write the fields in this order, which has to match the wire.
struct LogindInhibitor {
    QString what, who, why, mode;
    uint uid = 0, pid = 0;
};

const QDBusArgument& operator>>(const QDBusArgument& argument, LogindInhibitor& inhibitor)
{
    argument.beginStructure();
    argument >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >> inhibitor.uid >> inhibitor.pid;
    argument.endStructure();
    return argument;
}

// Nothing here sends an inhibitor, but qDBusRegisterMetaType needs both operators to compile.
QDBusArgument& operator<<(QDBusArgument& argument, const LogindInhibitor& inhibitor)
{
    argument.beginStructure();
    argument << inhibitor.what << inhibitor.who << inhibitor.why << inhibitor.mode << inhibitor.uid << inhibitor.pid;
    argument.endStructure();
    return argument;
}

}

// The macro specialises a Qt template and must stand at global scope, so the unnamed namespace is
// closed before it and opened again after.
Q_DECLARE_METATYPE(LogindInhibitor)

namespace {

// logind's list, as systemd-inhibit --list shows it: "what who mode why".
QStringList logindList()
{
    // Registering a type again does no harm, so it can be done on each call and no test has to
    // remember it.
    qDBusRegisterMetaType<LogindInhibitor>();
    qDBusRegisterMetaType<QList<LogindInhibitor>>();
    const QDBusMessage reply =
        call(QDBusConnection::systemBus(), logindService, QStringLiteral("/org/freedesktop/login1"),
             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors"));
    QStringList list;
    for (const LogindInhibitor& inhibitor : qdbus_cast<QList<LogindInhibitor>>(reply.arguments().value(0)))
        list << QStringList{inhibitor.what, inhibitor.who, inhibitor.mode, inhibitor.why}.join(QLatin1Char(' '));
    return list;
}

// Its block locks: the sleep lock, not the delay lock that hears the sleep.

TEST(RealLogind, RestartedDuringARunGivesTheLockAgain)
{
    // Only in a mount namespace whose /run/systemd is its own: logind
    // writes its state there.
    if (qEnvironmentVariable("VOLTRUN_LOGIND_NAMESPACE") != QStringLiteral("1"))
        GTEST_SKIP() << "not in a mount namespace of its own (tests/support/with_logind.sh)";
    if (!QFileInfo::exists(logindBinary))
        GTEST_SKIP() << "systemd-logind is not installed";
    Daemon logind(logindBinary, {}, logindService, QDBusConnection::systemBus());
    ASSERT_TRUE(logind.start()) << logind.output().toStdString();
    const QString held = QStringLiteral("sleep Voltrun block ") + reason;
    // A run's: the sleep lock, and the delay lock that lets it record a sleep.
    const QStringList runHolds = {held, QStringLiteral("sleep Voltrun delay ") + reason};
    const auto runHeld = [&] {
        QStringList list = logindList();
        list.sort();
        return list == runHolds;
    };

    // The stand-in's part, with the real one: a descriptor that holds the
    // lock until it is closed.
    {
        const QDBusMessage reply =
            call(QDBusConnection::systemBus(), logindService, QStringLiteral("/org/freedesktop/login1"),
                 QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"),
                 {QStringLiteral("sleep"), QStringLiteral("Voltrun"), reason, QStringLiteral("block")});
        ASSERT_EQ(reply.signature(), QStringLiteral("h")) << reply.errorMessage().toStdString();
        EXPECT_EQ(logindList(), QStringList{held});
    }
    EXPECT_TRUE(within(2000, [] { return logindList().isEmpty(); })) << "released as its descriptor closes";

    QTemporaryDir home;
    ProgramProcess program = ProgramProcess::onBuses(home.path(), QString());
    const XWindow window = program.window();
    ASSERT_TRUE(window.valid());
    window.click(avviaButton().x(), avviaButton().y());
    EXPECT_TRUE(within(backWithinMs, runHeld)) << logindList().join(QLatin1Char('\n')).toStdString();

    logind.stop();
    EXPECT_TRUE(within(5000, [&] {
        return program.linesStartingWith(QStringLiteral("voltrun: the sleep lock was lost (logind closed the lock)"))
            == 1;
    })) << program.standardError().toStdString();
    ASSERT_TRUE(logind.start()) << logind.output().toStdString();
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(within(backWithinMs, runHeld))
        << logindList().join(QLatin1Char('\n')).toStdString() << program.standardError().toStdString();
    std::printf("taken again %lld ms after logind was back\n", back.elapsed());
    EXPECT_TRUE(within(2000, [&] {
        return program.linesStartingWith(QStringLiteral("voltrun: the sleep lock is held again (logind)")) == 1;
    })) << program.standardError().toStdString();

    window.click(fermaButton().x(), fermaButton().y());
    EXPECT_TRUE(within(5000, [] { return logindList().isEmpty(); }));
    window.requestClose();
    EXPECT_EQ(program.waitForExit(5000), 0);
}

}
