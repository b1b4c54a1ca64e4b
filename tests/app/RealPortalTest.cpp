// The sleep lock against the real desktop portal: xdg-desktop-portal with
// its gtk backend, started on the private session bus the test runs on
// (with_buses.sh), with stand-ins for the desktop's own services behind
// the backend: GNOME's session manager and screen saver, or a screen saver
// alone, as on XFCE, where the backend cannot keep the system awake. On
// GNOME the program asks the session manager itself, before the portal.
#include "BusMonitor.h"
#include "DesktopPortal.h"
#include "ProgramProcess.h"
#include "SleepLockChecks.h"

#include <StandIn.h>
#include <StandInRecords.h>

#include <sleep/SleepInhibitor.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// How the portal is held up around Avvia: No leaves it alone, OverFerma resumes it 300 ms after
// the click on Ferma, PastTheWait resumes it once the wait for logind's lock is over.
enum class Slow { No, OverFerma, PastTheWait };
// Ferma stops the run and then closes the window, Close closes it without a further click, Kill
// sends SIGKILL, so that the program gets no chance to release anything itself.
enum class End { Ferma, Close, Kill };

struct Case {
    const char* name;
    const char* desktop;
    // The desktop's services behind the backend: GNOME's, or a screen saver.
    bool gnome;
    bool powerManagement;
    Slow slow;
    End end;
    QStringList sessionManagerRecords;
    QStringList powerRecords;
    QStringList login1Records;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// These strings stand before the table because objects of one file are initialised from top to
// bottom and the rows copy them.
const QString releasedHangup = StandInRecords::released(QStringLiteral("hangup"));
const QString sessionManagerInhibit = StandInRecords::voltrunSessionManagerInhibit();
const QString powerInhibit = StandInRecords::voltrunPowerInhibit();
const QString login1Inhibit = StandInRecords::voltrunLogin1Inhibit();
const QString uninhibit = StandInRecords::released(QStringLiteral("uninhibit"));

// clang-format off
const Case cases[] = {
    {"GnomeReleasedOnFerma", "GNOME", true, false, Slow::No, End::Ferma, {sessionManagerInhibit, uninhibit}, {}, {}},
    {"GnomeReleasedOnClose", "GNOME", true, false, Slow::No, End::Close, {sessionManagerInhibit, uninhibit}, {}, {}},
    {"GnomeReleasedOnSigkill", "GNOME", true, false, Slow::No, End::Kill,
     {sessionManagerInhibit, QStringLiteral("released gone")}, {}, {}},
    {"XfceRefusedPowerManagementHolds", "XFCE", false, true, Slow::No, End::Ferma, {}, {powerInhibit, uninhibit}, {}},
    {"XfceRefusedLogindHolds", "XFCE", false, false, Slow::No, End::Ferma, {}, {}, {login1Inhibit, releasedHangup}},
    {"SlowPortalLateOverFerma", "XFCE", false, false, Slow::OverFerma, End::Close, {}, {}, {}},
    {"SlowPortalLatePastTheWait", "XFCE", false, false, Slow::PastTheWait, End::Ferma, {}, {},
     {login1Inhibit, releasedHangup}},
};
// clang-format on

class RealPortal : public testing::TestWithParam<Case> {};

TEST_P(RealPortal, ExactlyOneLockDuringTheRunAndNoneAfter)
{
    const Case& row = GetParam();
    if (!DesktopPortal::installed())
        GTEST_SKIP() << "xdg-desktop-portal and xdg-desktop-portal-gtk are not installed (scripts/setup)";

    // Before the backend starts, which looks for them once.
    std::optional<StandIn> gnome;
    std::optional<StandIn> screenSaver;
    if (row.gnome) {
        ASSERT_TRUE(gnome.emplace(QStringLiteral("gnome")).ready());
    } else {
        ASSERT_TRUE(screenSaver.emplace(QStringLiteral("screensaver")).ready());
    }
    std::optional<StandIn> power;
    if (row.powerManagement) {
        ASSERT_TRUE(power.emplace(QStringLiteral("powermanagement")).ready());
    }
    StandIn login1(QStringLiteral("login1"));
    ASSERT_TRUE(login1.ready());
    DesktopPortal portal(QString::fromLatin1(row.desktop));
    ASSERT_TRUE(portal.ready());
    StandIn& holder = gnome ? *gnome : power ? *power : login1;

    QTemporaryDir home;
    ProgramProcess program = ProgramProcess::onBuses(home.path(), QString());
    const XWindow window = program.window();
    ASSERT_TRUE(window.valid());

    if (row.slow != Slow::No)
        portal.pause();
    const QImage noStamp = window.grab().copy(startStampBox());
    window.click(avviaButton().x(), avviaButton().y());
    EXPECT_TRUE(changes(window, startStampBox(), noStamp, 1000)) << "the start stamp shows at once";

    if (row.slow == Slow::OverFerma) {
        window.click(fermaButton().x(), fermaButton().y());
        // The portal's answer comes to a run that has ended: whatever the
        // program does with it, it has done by its end, and logind's
        // records show then whether it asked for more.
        BusMonitor responses(QStringLiteral("type='signal',interface='org.freedesktop.portal.Request'"));
        ASSERT_TRUE(responses.ready());
        portal.resume();
        EXPECT_TRUE(QTest::qWaitFor([&] { return responses.count(QStringLiteral("Response")) == 1; },
                                    SleepInhibitor::answerTimeoutMs))
            << "the portal answers";
    } else if (row.slow == Slow::PastTheWait) {
        EXPECT_TRUE(login1.waitForRecords(1, 3 * SleepInhibitor::answerTimeoutMs))
            << "logind holds after the wait; " << program.standardError().toStdString();
        BusMonitor closes(QStringLiteral("type='method_call',interface='org.freedesktop.portal.Request'"));
        ASSERT_TRUE(closes.ready());
        portal.resume();
        EXPECT_TRUE(QTest::qWaitFor([&] { return closes.count(QStringLiteral("Close")) == 1; },
                                    SleepInhibitor::answerTimeoutMs))
            << "the portal's late request given back";
        EXPECT_EQ(login1.records().size(), 1) << "logind's lock stays when the portal answers late";
    } else {
        ASSERT_TRUE(holder.waitForRecords(1));
    }

    if (row.end == End::Ferma) {
        window.click(fermaButton().x(), fermaButton().y());
        EXPECT_TRUE(holder.waitForRecords(2)) << "released on Ferma, with the window still open";
        window.requestClose();
        EXPECT_EQ(program.waitForExit(5000), 0);
    } else if (row.end == End::Close) {
        window.requestClose();
        EXPECT_EQ(program.waitForExit(5000), 0);
    } else {
        program.signal(SIGKILL);
        program.waitForExit(5000);
    }
    if (holder.records().size() == 1)
        holder.waitForRecords(2);
    if (login1.records().size() == 1)
        login1.waitForRecords(2);

    EXPECT_EQ(gnome ? gnome->records() : QStringList(), row.sessionManagerRecords);
    EXPECT_EQ(screenSaver ? screenSaver->records() : QStringList(), QStringList());
    EXPECT_EQ(power ? power->records() : QStringList(), row.powerRecords);
    EXPECT_EQ(login1.records(), row.login1Records);
    EXPECT_EQ(warnings(program), 0) << program.standardError().toStdString();
}

// The row's name becomes part of the test's name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, RealPortal, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

}
