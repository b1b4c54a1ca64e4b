// Whatever a bus does, the program does not crash, freeze or outlive its
// window: the real program on a real X server, one of its buses (the
// session, the system or the accessibility bus) played by a misbehaving
// socket (bad_bus), by bad_bus in front of a real dbus-daemon, by a real
// dbus-daemon of the test's own that is full, killed, stopped or started
// anew, or by the real at-spi-bus-launcher's bus or registry, stopped, or
// live behind a session bus that stalls after the checks; the others by
// the private buses the test runs with (with_buses.sh), with stand-ins
// that can give the lock.
#include "ProgramProcess.h"
#include "SleepLockChecks.h"

#include <OwnBus.h>
#include <StandIn.h>
#include <StandInRecords.h>

#include <busgate/BusGate.h>
#include <sleep/SleepInhibitor.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

namespace {

// The real at-spi-bus-launcher on a session bus of the test's own, with a
// runtime directory of its own, and the accessibility bus it starts.
class Launcher {
public:
    explicit Launcher(const QString& sessionBus)
        : m_sessionBus(sessionBus)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.insert(QStringLiteral("HOME"), m_runtime.path());
        // The launcher keeps the accessibility setting in the runtime
        // directory's keyfile, never in the user's own settings.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_runtime.path());
        environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
        m_ready = QTest::qWaitFor([&] { return !address(sessionBus).isEmpty(); }, 20000);
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(m_process.processId()));
        if (children.open(QIODevice::ReadOnly))
            m_daemon = children.readAll().trimmed().split(' ').value(0).toInt();
        m_ready = m_ready && m_daemon > 0 && switchAccessibilityOn(sessionBus);
    }

    ~Launcher()
    {
        signalDaemon(SIGCONT);
        if (m_registry > 0) {
            ::kill(m_registry, SIGCONT);
            ::kill(m_registry, SIGTERM);
        }
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        XWindow::root().setProperty("AT_SPI_BUS", {});
    }

    bool ready() const { return m_ready; }
    void signalDaemon(int number)
    {
        if (m_daemon > 0)
            ::kill(m_daemon, number);
    }
    // Has the accessibility bus start its registry, as the bridge's first
    // call would, and stops it.
    bool stopRegistry()
    {
        const QString bus = QStringLiteral("--bus=") + address(m_sessionBus);
        ask({bus, QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.atspi.Registry"),
             QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer.Ping")});
        const QString pid = ask({bus, QStringLiteral("--print-reply=literal"),
                                 QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                 QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                                 QStringLiteral("string:org.a11y.atspi.Registry")});
        m_registry = pid.section(QLatin1Char(' '), -1).toInt();
        if (m_registry > 0)
            ::kill(m_registry, SIGSTOP);
        return m_registry > 0;
    }

private:
    static QString ask(const QStringList& arguments)
    {
        QProcess asking;
        asking.start(QStringLiteral("dbus-send"), arguments);
        asking.waitForFinished(5000);
        return QString::fromLocal8Bit(asking.readAllStandardOutput()).trimmed();
    }

    static QString askLauncher(const QString& sessionBus, const QStringList& call)
    {
        return ask(QStringList{QStringLiteral("--bus=") + sessionBus, QStringLiteral("--print-reply=literal"),
                               QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus")}
                   + call);
    }

    static QString address(const QString& sessionBus)
    {
        return askLauncher(sessionBus, {QStringLiteral("org.a11y.Bus.GetAddress")});
    }

    // As a desktop's switch does: the launcher of at-spi2-core 2.62 reads
    // no setting at its start and refuses its own --a11y=1. Without it, Qt's
    // bridge would never wait on the accessibility bus.
    static bool switchAccessibilityOn(const QString& sessionBus)
    {
        askLauncher(sessionBus,
                    {QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
                     QStringLiteral("string:IsEnabled"), QStringLiteral("variant:boolean:true")});
        return askLauncher(sessionBus,
                           {QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                            QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled")})
            .endsWith(QStringLiteral("true"));
    }

    const QString m_sessionBus;
    QTemporaryDir m_runtime;
    QProcess m_process;
    pid_t m_daemon = 0;
    pid_t m_registry = 0;
    bool m_ready = false;
};

// An environment variable for the programs the test starts, as long as it lives.
class Variable {
public:
    Variable(const char* name, const QString& value)
        : m_name(name)
    {
        if (!value.isEmpty())
            qputenv(m_name, value.toLocal8Bit());
    }
    ~Variable() { qunsetenv(m_name); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* m_name;
};

// Where the misbehaving bus stands: the session or the system bus; the
// accessibility bus named by AT_SPI_BUS_ADDRESS, or by the root window's
// AT_SPI_BUS; or the real launcher's, on a session bus of the row's own:
// its bus stopped, or its registry.
enum class Bad { Session, System, AccessibilityAddress, RootWindow, Launcher, LauncherRegistry };
// What happens to it during the run: killed, stopped, killed and started
// anew at the same address (Ferma and Avvia then take the lock again), or
// nothing while Ferma and a second Avvia ask again after a first failure.
enum class During { Nothing, KillBus, StopBus, StartBusAnew, SecondRun };
// How it ends: SIGTERM or a close once the run is under way, or a stop
// signal while the bus is still being greeted, before there is a window.
enum class End { Sigterm, Close, SigtermAtStart, SighupAtStart, SigintAtStart };

struct Case {
    const char* name;
    Bad bad;
    // bad_bus's ways, "daemon" or "daemon-full".
    const char* ways;
    // Stand-ins: the power manager on the bad bus when it is a real daemon;
    // a portal on the good session bus, with its answer; logind on the good
    // system bus.
    bool powerOnOwnBus;
    const char* portalAnswer;
    bool login1;
    During during;
    End end;
    // Lines on stderr: the sleep lock lost, the system may suspend, and a
    // text the latter must hold.
    int lostLines;
    int warnings;
    const char* warningHolds;
    // The line at start-up, once, that says a bus is left out, and a text
    // it must hold; none where empty.
    const char* leftOut;
    const char* leftOutHolds;
    // GNOME's session manager on the good session bus, with its answer,
    // and what it records; none where null.
    const char* gnomeAnswer = nullptr;
    QStringList gnomeRecords = {};
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

const char* const sessionLeftOut = "voltrun: the session bus is left out";
const char* const accessibilityLeftOut = "voltrun: the accessibility bus is left out";
const std::string silentText = "no answer from the bus within " + std::to_string(BusGate::answerTimeoutMs) + " ms";
const char* const silent = silentText.c_str();
const std::string registrySilentText =
    "no answer from its registry within " + std::to_string(BusGate::answerTimeoutMs) + " ms";
const char* const registrySilent = registrySilentText.c_str();
// A row waits for one check's deadline at most, then for Qt's own start.
constexpr int qtStartMs = 1000;
constexpr int windowBoundMs = BusGate::answerTimeoutMs + qtStartMs;
const char* const closed = "the bus closed the connection";

// clang-format off
const Case cases[] = {
    {"SessionBusSilent", Bad::Session, "silent", false, nullptr, true, During::Nothing, End::Sigterm, 0, 0, "",
     sessionLeftOut, silent},
    {"SigtermWhileTheSessionBusIsGreeted", Bad::Session, "silent", false, nullptr, false, During::Nothing,
     End::SigtermAtStart, 0, 0, "", "", ""},
    {"SighupWhileTheSessionBusIsGreeted", Bad::Session, "silent", false, nullptr, false, During::Nothing,
     End::SighupAtStart, 0, 0, "", "", ""},
    {"SigintWhileTheSessionBusIsGreeted", Bad::Session, "silent", false, nullptr, false, During::Nothing,
     End::SigintAtStart, 0, 0, "", "", ""},
    {"SessionBusHandshakeThenSilent", Bad::Session, "no-hello", false, nullptr, true, During::Nothing, End::Close, 0,
     0, "", sessionLeftOut, silent},
    {"SessionBusPassesHelloThenNothing", Bad::Session, "relay-hello", false, nullptr, true, During::Nothing,
     End::Sigterm, 0, 0, "", sessionLeftOut, silent},
    {"SessionBusSilentForTheNextConnection", Bad::Session, "relay,silent", false, nullptr, true, During::Nothing,
     End::Sigterm, 0, 0, "", "", ""},
    {"SessionBusHangsUpWithoutAWord", Bad::Session, "close", false, nullptr, false, During::Nothing, End::Sigterm, 0,
     1, "desktop portal: the bus closed the connection", sessionLeftOut, closed},
    {"SessionBusHangsUpAtBegin", Bad::Session, "hangup", false, nullptr, true, During::Nothing, End::Sigterm, 0, 0,
     "", sessionLeftOut, closed},
    {"AccessibilityBusNamedSilent", Bad::AccessibilityAddress, "silent", false, nullptr, true, During::Nothing,
     End::Sigterm, 0, 0, "", accessibilityLeftOut, silent},
    {"AccessibilityBusOnTheRootWindowSilent", Bad::RootWindow, "silent", false, nullptr, true, During::Nothing,
     End::Sigterm, 0, 0, "", accessibilityLeftOut, silent},
    {"AccessibilityBusOfTheLauncherStopped", Bad::Launcher, "daemon", false, nullptr, true, During::Nothing,
     End::Sigterm, 0, 0, "", accessibilityLeftOut, silent},
    {"AccessibilityRegistryOfTheLauncherStopped", Bad::LauncherRegistry, "daemon", false, nullptr, true,
     During::Nothing, End::Sigterm, 0, 0, "", accessibilityLeftOut, registrySilent},
    {"SystemBusNoAnswerToHello", Bad::System, "no-hello", false, nullptr, false, During::Nothing, End::Sigterm, 0, 1,
     "logind: no answer within", "", ""},
    {"SystemBusPassesHelloThenNothing", Bad::System, "answer", false, nullptr, false, During::Nothing, End::Sigterm,
     0, 1, "logind: no answer within", "", ""},
    {"SystemBusSilentForTheNextConnectionAtTheSecondAvvia", Bad::System, "relay,silent", false, nullptr, false,
     During::SecondRun, End::Sigterm, 0, 2, "logind: The name org.freedesktop.login1 was not provided", "", ""},
    {"SystemBusAtItsConnectionLimit", Bad::System, "daemon-full", false, nullptr, false, During::Nothing, End::Close, 0,
     1, "logind: No buffer space available", "", ""},
    {"SessionBusKilledDuringTheRun", Bad::Session, "daemon", true, nullptr, true, During::KillBus, End::Sigterm, 1, 0,
     "", "", ""},
    {"SessionBusStartedAnewDuringTheRun", Bad::Session, "daemon", true, nullptr, true, During::StartBusAnew,
     End::Sigterm, 1, 0, "", "", ""},
    {"SessionBusStoppedDuringTheRun", Bad::Session, "daemon", true, nullptr, true, During::StopBus, End::Close, 0, 0,
     "", "", ""},
    {"PortalAnswersAfterSixtySeconds", Bad::Session, nullptr, false, "60000", true, During::Nothing, End::Sigterm, 0,
     0, "", "", ""},
    // The lock is taken on a connection that the bus has just greeted.
    {"SessionBusLockTakenOnceGreeted", Bad::Session, "daemon", true, nullptr, false, During::Nothing, End::Sigterm, 0,
     0, "", "", ""},
    // The greetings pass; the program's own connection is stalled from its Hello on, at Inhibit.
    {"SessionConnectionStalledAtInhibit", Bad::Session, "relay,relay-hello", false, nullptr, true, During::Nothing,
     End::Sigterm, 0, 0, "", "", ""},
    {"GnomeNeverSaysWhetherItHolds", Bad::Session, nullptr, false, nullptr, true, During::Nothing, End::Close, 0, 0,
     "", "", "", "uncheckable",
     {StandInRecords::voltrunSessionManagerInhibit(), StandInRecords::released(QStringLiteral("uninhibit"))}},
};
// clang-format on

class BadBus : public testing::TestWithParam<Case> {};

TEST_P(BadBus, NoCrashNoHangExitCodeZero)
{
    const Case& row = GetParam();
    std::optional<OwnBus> own;
    if (row.ways) {
        ASSERT_TRUE(own.emplace(QString::fromLatin1(row.ways)).ready());
    }
    // The full bus's one connection.
    std::optional<StandIn> occupant;
    if (row.ways && QByteArray(row.ways) == "daemon-full") {
        ASSERT_TRUE(occupant.emplace(QStringLiteral("login1"), QString(), own->address()).ready());
    }
    std::optional<StandIn> power;
    if (row.powerOnOwnBus) {
        ASSERT_TRUE(power.emplace(QStringLiteral("powermanagement"), QString(), own->address()).ready());
    }
    std::optional<StandIn> portal;
    if (row.portalAnswer) {
        ASSERT_TRUE(portal.emplace(QStringLiteral("portal"), QString::fromLatin1(row.portalAnswer)).ready());
    }
    std::optional<StandIn> login1;
    if (row.login1) {
        ASSERT_TRUE(login1.emplace(QStringLiteral("login1")).ready());
    }
    std::optional<StandIn> gnome;
    if (row.gnomeAnswer) {
        ASSERT_TRUE(gnome.emplace(QStringLiteral("gnome"), QString::fromLatin1(row.gnomeAnswer)).ready());
    }
    std::optional<Launcher> launcher;
    const bool launched = row.bad == Bad::Launcher || row.bad == Bad::LauncherRegistry;
    if (launched) {
        // On the daemon itself, behind any relay of the program's.
        ASSERT_TRUE(launcher.emplace(own->printedAddress()).ready());
    }
    if (row.bad == Bad::Launcher)
        launcher->signalDaemon(SIGSTOP);
    if (row.bad == Bad::LauncherRegistry) {
        ASSERT_TRUE(launcher->stopRegistry());
    }
    const QString address = own ? own->address() : QString();
    const Variable named("AT_SPI_BUS_ADDRESS", row.bad == Bad::AccessibilityAddress ? address : QString());
    if (row.bad == Bad::RootWindow)
        XWindow::root().setProperty("AT_SPI_BUS", address.toLocal8Bit());
    const auto unpublish = qScopeGuard([] { XWindow::root().setProperty("AT_SPI_BUS", {}); });

    QTemporaryDir home;
    QElapsedTimer clock;
    clock.start();
    const bool onSession = row.bad == Bad::Session || launched;
    ProgramProcess program = ProgramProcess::onBuses(home.path(), row.bad == Bad::System ? address : QString(),
                                                     onSession ? address : QString());
    if (row.end != End::Sigterm && row.end != End::Close) {
        QTest::qWait(300);
        program.signal(row.end == End::SigtermAtStart ? SIGTERM : row.end == End::SighupAtStart ? SIGHUP : SIGINT);
        EXPECT_EQ(program.waitForExit(1000), 0) << "ended with code 0 within a second";
        EXPECT_EQ(program.standardError(), QString()) << "nothing written on the way out";
        return;
    }
    const XWindow window = program.window(5000);
    ASSERT_TRUE(window.valid()) << "no window within 5 s";
    EXPECT_LT(clock.elapsed(), windowBoundMs) << "the window appears on time";

    const QImage noStamp = window.grab().copy(startStampBox());
    window.click(avviaButton().x(), avviaButton().y());
    EXPECT_TRUE(changes(window, startStampBox(), noStamp, 1000)) << "the start stamp shows at once";

    StandIn* holder = power ? &*power : login1 ? &*login1 : nullptr;
    if (holder) {
        // Once the earlier ways have failed: a stalled bus by the first call's
        // time limit, a lock that is never checked by the check's.
        EXPECT_TRUE(holder->waitForRecords(1, SleepInhibitor::answerTimeoutMs + SleepInhibitor::checkTimeoutMs + 2000))
            << program.standardError().toStdString();
    }
    if (gnome) {
        EXPECT_TRUE(gnome->waitForRecords(int(row.gnomeRecords.size()), 2000)) << "an unchecked lock goes back";
    }
    if (row.during == During::KillBus) {
        own->signal(SIGKILL);
        EXPECT_TRUE(login1->waitForRecords(1, 4 * SleepInhibitor::answerTimeoutMs)) << "taken again from logind";
    } else if (row.during == During::StartBusAnew) {
        own->signal(SIGKILL);
        EXPECT_TRUE(login1->waitForRecords(1, 4 * SleepInhibitor::answerTimeoutMs)) << "taken again from logind";
        power.reset();
        ASSERT_TRUE(own->restart());
        ASSERT_TRUE(power.emplace(QStringLiteral("powermanagement"), QString(), own->printedAddress()).ready());
        window.click(fermaButton().x(), fermaButton().y());
        window.click(avviaButton().x(), avviaButton().y());
        EXPECT_TRUE(power->waitForRecords(1, 4 * SleepInhibitor::answerTimeoutMs))
            << "taken from the bus started anew, on a connection made anew";
    } else if (row.during == During::StopBus) {
        own->signal(SIGSTOP);
        window.click(fermaButton().x(), fermaButton().y());
        window.click(avviaButton().x(), avviaButton().y());
    } else if (row.during == During::SecondRun) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return warnings(program) > 0; }, 4 * SleepInhibitor::answerTimeoutMs));
        window.click(fermaButton().x(), fermaButton().y());
        const QImage firstStamp = window.grab().copy(startStampBox());
        QTest::qWait(1100);
        window.click(avviaButton().x(), avviaButton().y());
        EXPECT_TRUE(changes(window, startStampBox(), firstStamp, 1000)) << "the second start stamp shows at once";
    }
    if (row.warnings > 0) {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return warnings(program) >= row.warnings; }, 4 * SleepInhibitor::answerTimeoutMs));
    }
    EXPECT_TRUE(changes(window, clockBox(), window.grab().copy(clockBox()), 2500)) << "the clock runs";

    QElapsedTimer ending;
    ending.start();
    if (row.end == End::Sigterm)
        program.signal(SIGTERM);
    else
        window.requestClose();
    EXPECT_EQ(program.waitForExit(1000), 0) << "ended with code 0 within a second";
    EXPECT_LT(ending.elapsed(), 1000);

    const QString standardError = program.standardError();
    EXPECT_EQ(program.linesStartingWith(QStringLiteral("voltrun: the sleep lock was lost")), row.lostLines)
        << standardError.toStdString();
    EXPECT_EQ(warnings(program), row.warnings) << standardError.toStdString();
    EXPECT_TRUE(standardError.contains(QLatin1String(row.warningHolds))) << standardError.toStdString();
    EXPECT_EQ(program.linesStartingWith(QStringLiteral("voltrun: the session bus is left out")),
              row.leftOut == sessionLeftOut ? 1 : 0)
        << standardError.toStdString();
    EXPECT_EQ(program.linesStartingWith(QStringLiteral("voltrun: the accessibility bus is left out")),
              row.leftOut == accessibilityLeftOut ? 1 : 0)
        << standardError.toStdString();
    EXPECT_TRUE(standardError.contains(QLatin1String(row.leftOutHolds))) << standardError.toStdString();
    if (gnome) {
        EXPECT_EQ(gnome->records(), row.gnomeRecords);
    }
    if (gnome) {
        EXPECT_TRUE(login1->waitForRecords(2)) << "none held after the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBus, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

// Known limits: Qt connects to the session bus and to the accessibility
// bus on the GUI thread, before the window maps, with no bound of its own
// but libdbus's for a reply. A bus that answers the checks and then keeps
// silent for Qt's own connection holds the window back: at the login, for
// as long as it keeps the connection (measured over 60 s without end);
// after Hello, for libdbus's 25 s once or more. Only Qt's private API
// could bound it.
// Where the bus keeps the login, it lets go after a hold of the test's own.
enum class Stall { Session, Accessibility };

struct Limit {
    const char* name;
    Stall stall;
    const char* ways;
    // The test lets go of the silent connection after heldMs, or never.
    bool released;
    // The window appears no sooner than this, and within windowBoundMs after.
    int heldMs;
};

void PrintTo(const Limit& row, std::ostream* out) { *out << row.name; }

constexpr int libdbusReplyMs = 25000;
// The replies that Qt waits out on its own session connection before the
// window: one on Qt 6.4, four on Qt 6.8 and 6.11 (25.0 s and 100.5 s
// measured).
constexpr int qtRepliesWaitedOut = QT_VERSION >= QT_VERSION_CHECK(6, 8, 0) ? 4 : 1;
constexpr int holdMs = 2 * windowBoundMs;

const Limit limits[] = {
    {"SessionBusSilentForQtsLoginAfterTheChecks", Stall::Session, "relay,silent,relay", true, holdMs},
    {"SessionBusSilentForQtAfterHelloAfterTheChecks", Stall::Session, "relay,relay-hello,relay", false,
     qtRepliesWaitedOut* libdbusReplyMs},
    {"AccessibilityBusSilentForQtsLoginAfterTheChecks", Stall::Accessibility, "relay,silent", true, holdMs},
};

class BadBusKnownLimit : public testing::TestWithParam<Limit> {};

TEST_P(BadBusKnownLimit, TheWindowWaitsForQtsConnection)
{
    const Limit& row = GetParam();
    OwnBus own(QString::fromLatin1(row.ways));
    ASSERT_TRUE(own.ready());
    std::optional<Launcher> launcher;
    if (row.stall == Stall::Session) {
        ASSERT_TRUE(launcher.emplace(own.printedAddress()).ready());
    }
    const Variable named("AT_SPI_BUS_ADDRESS", row.stall == Stall::Accessibility ? own.address() : QString());
    const auto unpublish = qScopeGuard([] { XWindow::root().setProperty("AT_SPI_BUS", {}); });
    QTemporaryDir home;
    QElapsedTimer clock;
    clock.start();
    ProgramProcess program =
        ProgramProcess::onBuses(home.path(), QString(), row.stall == Stall::Session ? own.address() : QString());
    // The player's end closes the silent connection.
    std::thread release([&own, &row] {
        if (!row.released)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(row.heldMs));
        own.signalPlayer(SIGKILL);
    });
    const XWindow window = program.window(row.heldMs + windowBoundMs);
    const qint64 shownMs = clock.elapsed();
    release.join();
    ASSERT_TRUE(window.valid()) << "a window once Qt's connection is let go";
    EXPECT_GE(shownMs, row.heldMs) << "held back for as long as Qt's connection waited";
    EXPECT_EQ(program.linesStartingWith(QStringLiteral("voltrun: the accessibility bus is left out")), 0);
    EXPECT_EQ(program.linesStartingWith(QStringLiteral("voltrun: the session bus is left out")), 0)
        << "the checks had their answers";
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(1000), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, BadBusKnownLimit, testing::ValuesIn(limits),
                         [](const testing::TestParamInfo<Limit>& row) { return row.param.name; });

}
