// Whatever a bus does, the program does not crash, freeze or outlive its
// window: the real program on a real X server, one of its buses played by
// a misbehaving socket (bad_bus) or by a real dbus-daemon of the test's own
// that is full, killed or stopped, the other by the private bus the test
// runs with (with_buses.sh), with stand-ins that can give the lock.
#include "ProgramProcess.h"
#include "SleepLockChecks.h"

#include <StandIn.h>

#include <services/SleepInhibitor.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

namespace {

// A bus of the test's own: a misbehaving socket, or a real dbus-daemon.
class OwnBus {
public:
    // ways: bad_bus's, or "daemon", or "daemon-full" for one whose
    // connection limit the first connection reaches.
    explicit OwnBus(const QString& ways)
    {
        const QString socket = m_dir.filePath(QStringLiteral("bus"));
        m_address = QStringLiteral("unix:path=") + socket;
        if (ways.startsWith(QStringLiteral("daemon"))) {
            const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
            QFile file(config);
            if (!file.open(QIODevice::WriteOnly))
                return;
            const QByteArray limit = ways == QStringLiteral("daemon-full")
                                         ? "<limit name=\"max_connections_per_user\">1</limit>"
                                         : "";
            file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                       + limit
                       + "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
            file.close();
            m_process.setStandardErrorFile(QProcess::nullDevice());
            m_process.start(QStringLiteral("dbus-daemon"),
                            {QStringLiteral("--config-file=") + config, QStringLiteral("--address=") + m_address,
                             QStringLiteral("--nofork"), QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        } else {
            m_process.start(qEnvironmentVariable("BAD_BUS"), {socket, ways});
        }
        m_ready = m_process.waitForReadyRead(10000) && !m_process.readLine().trimmed().isEmpty();
    }

    ~OwnBus()
    {
        signal(SIGCONT);
        m_process.kill();
        m_process.waitForFinished();
    }

    bool ready() const { return m_ready; }
    QString address() const { return m_address; }
    void signal(int number) { signalProcess(m_process, number); }

private:
    QTemporaryDir m_dir;
    QString m_address;
    QProcess m_process;
    bool m_ready = false;
};

enum class Bad { Session, System };
enum class During { Nothing, KillBus, StopBus };
enum class End { Sigterm, Close };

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
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// clang-format off
const Case cases[] = {
    {"SessionBusSilent", Bad::Session, "silent", false, nullptr, true, During::Nothing, End::Sigterm, 0, 0, ""},
    {"SessionBusHandshakeThenSilent", Bad::Session, "no-hello", false, nullptr, true, During::Nothing, End::Close, 0,
     0, ""},
    {"SessionBusHangsUpWithoutAWord", Bad::Session, "close", false, nullptr, false, During::Nothing, End::Sigterm, 0,
     1, "desktop portal: the bus closed the connection"},
    {"SessionBusHangsUpAtBegin", Bad::Session, "hangup", false, nullptr, true, During::Nothing, End::Sigterm, 0, 0,
     ""},
    {"SystemBusNoAnswerToHello", Bad::System, "no-hello", false, nullptr, false, During::Nothing, End::Sigterm, 0, 1,
     "logind: no answer from the bus within"},
    {"SystemBusStallsAfterTheGreeting", Bad::System, "answer,silent", false, nullptr, false, During::Nothing,
     End::Sigterm, 0, 1, "logind: no answer within"},
    {"SystemBusAtItsConnectionLimit", Bad::System, "daemon-full", false, nullptr, false, During::Nothing, End::Close, 0,
     1, "logind: the bus refused the connection: The maximum number of active connections"},
    {"SessionBusKilledDuringTheRun", Bad::Session, "daemon", true, nullptr, true, During::KillBus, End::Sigterm, 1, 0,
     ""},
    {"SessionBusStoppedDuringTheRun", Bad::Session, "daemon", true, nullptr, true, During::StopBus, End::Close, 0, 0,
     ""},
    {"PortalAnswersAfterSixtySeconds", Bad::Session, nullptr, false, "60000", true, During::Nothing, End::Sigterm, 0,
     0, ""},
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

    QTemporaryDir home;
    QElapsedTimer clock;
    clock.start();
    const QString address = own ? own->address() : QString();
    ProgramProcess program = ProgramProcess::onBuses(home.path(), row.bad == Bad::System ? address : QString(),
                           row.bad == Bad::Session ? address : QString());
    const XWindow window = program.window(5000);
    ASSERT_TRUE(window.valid()) << "no window within 5 s";
    EXPECT_LT(clock.elapsed(), 3000) << "the window appears on time";

    const QImage noStamp = window.grab().copy(startStampBox());
    window.click(avviaButton().x(), avviaButton().y());
    EXPECT_TRUE(changes(window, startStampBox(), noStamp, 1000)) << "the start stamp shows at once";

    StandIn* holder = power ? &*power : login1 ? &*login1 : nullptr;
    if (holder) {
        EXPECT_TRUE(holder->waitForRecords(1, 4 * SleepInhibitor::answerTimeoutMs));
    }
    if (row.during == During::KillBus) {
        own->signal(SIGKILL);
        EXPECT_TRUE(login1->waitForRecords(1, 4 * SleepInhibitor::answerTimeoutMs)) << "taken again from logind";
    } else if (row.during == During::StopBus) {
        own->signal(SIGSTOP);
        window.click(fermaButton().x(), fermaButton().y());
        window.click(avviaButton().x(), avviaButton().y());
    }
    if (row.warnings > 0) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return warnings(program) > 0; }, 4 * SleepInhibitor::answerTimeoutMs));
    }
    EXPECT_TRUE(changes(window, clockBox(), window.grab().copy(clockBox()), 2500))
        << "the clock runs";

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
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBus, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

}
