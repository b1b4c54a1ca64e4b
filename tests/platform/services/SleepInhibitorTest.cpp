// The sleep lock's races and ways, in-process on the private buses the test
// runs on (with_buses.sh): an answer that arrives after the run has ended, a
// portal that never answers or refuses, a child started while the lock is
// held, the ways tried in turn, and a holder that goes during the run.
#include <services/SleepInhibitor.h>

#include <StandIn.h>
#include <StandInRecords.h>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <optional>
#include <unistd.h>

namespace {

// Whether a process has the given pipe open ("pipe:[inode]").
bool holdsPipe(qint64 pid, const QString& pipe)
{
    // Each open descriptor is a symbolic link in this directory. A pipe's link leads to no regular
    // file, so QDir::System is needed to have it listed.
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        // Compared by its end, because symLinkTarget gives an absolute path and puts the directory
        // before "pipe:[inode]".
        if (QFile::symLinkTarget(fds.filePath(fd)).endsWith(pipe))
            return true;
    }
    // Also the answer for a process that has gone or whose descriptors cannot be read, as the
    // listing is then empty.
    return false;
}

// When the test lets go of the lock: as soon as the request is on record, or only when this
// process has the pipe open.
enum class Release { OnceAsked, OnceHeld };

struct Case {
    const char* name;
    // How each stand-in answers (see inhibit_standin); none when null.
    const char* portalAnswer;
    const char* login1Answer;
    Release release;
    // The whole list in its order, not a minimum: a record too many fails the row as well.
    QStringList portalRecords;
    QStringList login1Records;
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// These stand above the tables because objects at namespace scope are initialised in the order of
// the file, and the tables copy them.
const QString releasedHangup = StandInRecords::released(QStringLiteral("hangup"));
const QString releasedClose = StandInRecords::released(QStringLiteral("close"));
const QString uninhibit = StandInRecords::released(QStringLiteral("uninhibit"));
const QString portalInhibit = StandInRecords::voltrunPortalInhibit();
const QString login1Inhibit = StandInRecords::voltrunLogin1Inhibit();

// clang-format off
const Case cases[] = {
    {"PortalAnswersAfterTheRunEnded", "500", nullptr, Release::OnceAsked, {portalInhibit, releasedClose}, {}},
    {"LogindAnswersAfterTheRunEnded", nullptr, "500", Release::OnceAsked, {}, {login1Inhibit, releasedHangup}},
    {"PortalNeverAnswersLogindHolds", "never", "", Release::OnceHeld, {portalInhibit},
     {login1Inhibit, releasedHangup}},
};
// clang-format on

class SleepInhibitorRace : public testing::TestWithParam<Case> {};

TEST_P(SleepInhibitorRace, WhatArrivesIsReleased)
{
    const Case& row = GetParam();
    std::optional<StandIn> portal;
    std::optional<StandIn> login1;
    if (row.portalAnswer) {
        ASSERT_TRUE(portal.emplace(QStringLiteral("portal"), QString::fromLatin1(row.portalAnswer)).ready());
    }
    if (row.login1Answer) {
        ASSERT_TRUE(login1.emplace(QStringLiteral("login1"), QString::fromLatin1(row.login1Answer)).ready());
    }
    // Used only by the OnceAsked rows, where just one of the two runs. A row has to name at least
    // one, since portal is dereferenced when login1 is empty.
    StandIn& asked = login1 ? *login1 : *portal;

    QWidget window;
    auto* inhibitor =
        new SleepInhibitor(&window, QStringLiteral("Voltrun"), StandInRecords::voltrunReason());
    QProcess child;
    inhibitor->hold();
    if (row.release == Release::OnceAsked) {
        ASSERT_TRUE(asked.waitForRecords(1));
    } else {
        // A request on record does not mean that the descriptor has arrived, so this waits until
        // the pipe is open in this process. It allows twice the wait for an answer, because the
        // portal's silence has to run out before logind is asked.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            login1->records();
            return !login1->pipe().isEmpty() && holdsPipe(QCoreApplication::applicationPid(), login1->pipe());
        }, 2 * SleepInhibitor::answerTimeoutMs));
        // Started while the pipe is open here: a copy inherited by the child would keep the pipe
        // open after release(), and the other end would see no hang-up for as long as the child
        // lives.
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(child.waitForStarted());
        EXPECT_FALSE(holdsPipe(child.processId(), login1->pipe())) << "a child started during the run has no copy";
    }
    inhibitor->release();

    if (portal) {
        // The result of the wait is not checked: when a record is missing, the comparison below
        // shows which one.
        portal->waitForRecords(int(row.portalRecords.size()));
        EXPECT_EQ(portal->records(), row.portalRecords);
    }
    if (login1) {
        login1->waitForRecords(int(row.login1Records.size()));
        EXPECT_EQ(login1->records(), row.login1Records);
    }
    // The child would sleep on for 30 seconds. In the OnceAsked rows none was started, and both
    // calls then have nothing to do.
    child.kill();
    child.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Cases, SleepInhibitorRace, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

// What the program writes to stderr meanwhile.
class StandardErrorCapture {
public:
    // Works on the descriptor and not on the stream, so it catches whatever this process writes to
    // descriptor 2, by whichever library.
    StandardErrorCapture()
    {
        m_file.open();
        // Sends text that is still buffered to the old stderr, so the file holds only what comes
        // after.
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
    // Puts stderr back also when a failed ASSERT leaves the test before text() is called.
    ~StandardErrorCapture() { restore(); }

    // Ends the capture for good; to look while it goes on, use soFar().
    QString text()
    {
        restore();
        return soFar();
    }

    // The file and descriptor 2 share one position, because dup2 copies the descriptor and not the
    // open file behind it. Going back to 0 moves the writer too, and reading to the end brings it
    // back, so the next line is appended. A partial read here would let later output overwrite
    // earlier text.
    QString soFar()
    {
        std::fflush(stderr);
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    void restore()
    {
        // Below zero there is nothing to put back. This makes a second call harmless, as when the
        // destructor follows text().
        if (m_saved < 0)
            return;
        // Flushed while descriptor 2 still leads to the file, so the last text is not lost to the
        // capture.
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

enum class Runs {
    HoldThenRelease,
    // Released in the same turn of the loop, while the bus is being connected.
    ReleasedAtOnce,
    // Released once the portal has been asked, and then past the wait.
    ReleasedOnceAskedThenPastTheWait,
    // Avvia, Ferma, Avvia while the portal's answer is on its way.
    HeldReleasedHeldWhileAnswering,
    // The one that holds the lock ends during the run.
    HolderGoneDuringTheRun,
};

struct Way {
    const char* name;
    // How each stand-in answers; none when null.
    const char* portalAnswer;
    const char* powerAnswer;
    const char* login1Answer;
    // False makes the session bus unreachable, which leaves logind on the system bus.
    bool sessionBus;
    Runs runs;
    QStringList portalRecords;
    QStringList powerRecords;
    QStringList login1Records;
    // How each line on stderr starts.
    QStringList standardError;
};

void PrintTo(const Way& row, std::ostream* out) { *out << row.name; }

const QString powerInhibit = StandInRecords::voltrunPowerInhibit();

// The way's label and the start of the bus's words for a name nobody owns. A row joins such
// reasons with "; " after cannot, in the order the ways are tried: portal, power management,
// logind. Lines are compared by their start, so what follows the last reason is left open.
const QString noPortal = QStringLiteral(
    "desktop portal: The name org.freedesktop.portal.Desktop was not provided by any .service files");
const QString noPowerManager = QStringLiteral(
    "power management: The name org.freedesktop.PowerManagement was not provided by any .service files");
const QString noLogind =
    QStringLiteral("logind: The name org.freedesktop.login1 was not provided by any .service files");
const QString cannot = QStringLiteral("voltrun: cannot keep the system awake: ");

// clang-format off
const Way ways[] = {
    {"NoSessionBusLogindIsTried", nullptr, nullptr, "", false, Runs::HoldThenRelease, {}, {},
     {login1Inhibit, releasedHangup}, {}},
    {"EndedWhileConnectingAsksNothing", "", "", "", true, Runs::ReleasedAtOnce, {}, {}, {}, {}},
    {"FailureAfterFermaSaysNothingAsksNoMore", "never", nullptr, "", true, Runs::ReleasedOnceAskedThenPastTheWait,
     {portalInhibit}, {}, {}, {}},
    {"AvviaFermaAvviaWhileAnsweringOneLock", "500", nullptr, "", true, Runs::HeldReleasedHeldWhileAnswering,
     {portalInhibit, releasedClose}, {}, {}, {}},
    {"PortalRefusesPowerManagementHolds", "refuse", "", "", true, Runs::HoldThenRelease, {portalInhibit},
     {powerInhibit, uninhibit}, {}, {}},
    {"PowerManagementFirstThenLogind", nullptr, "", "", true, Runs::HoldThenRelease, {},
     {powerInhibit, uninhibit}, {}, {}},
    {"NoneHoldsOneLineNamesEachWay", "refuse", nullptr, nullptr, true, Runs::HoldThenRelease, {portalInhibit}, {}, {},
     {cannot + QStringLiteral("desktop portal: the portal refused the lock (response 2); ") + noPowerManager
      + QStringLiteral("; ") + noLogind}},
    {"PowerManagerGoneLogindTakesOver", nullptr, "", "", true, Runs::HolderGoneDuringTheRun, {}, {},
     {login1Inhibit, releasedHangup}, {QStringLiteral("voltrun: the sleep lock was lost (:")}},
    {"LogindGoneReportedOnceAndNoWayLeft", nullptr, nullptr, "", true, Runs::HolderGoneDuringTheRun, {}, {}, {},
     {QStringLiteral("voltrun: the sleep lock was lost (logind closed the lock); taking it again"),
      cannot + noPortal + QStringLiteral("; ") + noPowerManager + QStringLiteral("; logind: ")}},
};
// clang-format on

class SleepInhibitorWays : public testing::TestWithParam<Way> {};

TEST_P(SleepInhibitorWays, FirstThatHoldsWinsAndGoesBack)
{
    const Way& row = GetParam();
    // A fresh connection for each row, to the bus the row names.
    QDBusConnection::disconnectFromBus(QStringLiteral("voltrun-session"));
    // Kept so that it can be put back, as the variable belongs to the whole process. The
    // connection is dropped beforehand because Qt gives out an open connection by its name and
    // would not look at a changed address.
    const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!row.sessionBus)
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/voltrun-tests");
    std::optional<StandIn> portal;
    std::optional<StandIn> power;
    std::optional<StandIn> login1;
    if (row.portalAnswer) {
        ASSERT_TRUE(portal.emplace(QStringLiteral("portal"), QString::fromLatin1(row.portalAnswer)).ready());
    }
    if (row.powerAnswer) {
        ASSERT_TRUE(power.emplace(QStringLiteral("powermanagement"), QString::fromLatin1(row.powerAnswer)).ready());
    }
    if (row.login1Answer) {
        ASSERT_TRUE(login1.emplace(QStringLiteral("login1"), QString::fromLatin1(row.login1Answer)).ready());
    }
    // The one expected to hold the lock first: power management comes before logind when both run.
    // The portal is left out, since in the rows that use holder it either does not run or refuses.
    StandIn* holder = power ? &*power : login1 ? &*login1 : nullptr;

    // Declared outside the block, so that what is written while the window goes is caught as well.
    StandardErrorCapture standardError;
    {
        QWidget window;
        auto* inhibitor = new SleepInhibitor(&window, QStringLiteral("Voltrun"),
                                             StandInRecords::voltrunReason());
        inhibitor->hold();
        switch (row.runs) {
        case Runs::HoldThenRelease:
            if (holder && row.standardError.isEmpty()) {
                // Before the wait for an answer runs out: each way that fails says so at once.
                EXPECT_TRUE(holder->waitForRecords(1, SleepInhibitor::answerTimeoutMs - 1000));
            } else {
                // Nobody will record a lock in this case, so the ways that fail get a fixed second
                // to report.
                QTest::qWait(1000);
            }
            // The record shows that the lock was asked for, not that the answer is back; the pause
            // gives it time to arrive before release().
            QTest::qWait(300);
            break;
        // Goes straight to the release below, with no turn of the event loop after hold().
        case Runs::ReleasedAtOnce:
            break;
        case Runs::ReleasedOnceAskedThenPastTheWait:
            EXPECT_TRUE(portal->waitForRecords(1));
            inhibitor->release();
            QTest::qWait(SleepInhibitor::answerTimeoutMs + 1000);
            break;
        case Runs::HeldReleasedHeldWhileAnswering:
            EXPECT_TRUE(portal->waitForRecords(1));
            inhibitor->release();
            inhibitor->hold();
            // Long enough for the answer to the first request to arrive while the second hold() is
            // in force; the close may be recorded only after the last release.
            QTest::qWait(1000);
            EXPECT_EQ(portal->records(), QStringList{portalInhibit}) << "the answer is kept, and no second lock asked";
            break;
        case Runs::HolderGoneDuringTheRun:
            EXPECT_TRUE(holder->waitForRecords(1, SleepInhibitor::answerTimeoutMs - 1000));
            QTest::qWait(300);
            (power ? power : login1).reset();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return standardError.soFar().count(QLatin1Char('\n')) >= row.standardError.size(); }, 10000));
            // Still there only if power management was the one that went; then logind has to have
            // taken over.
            if (login1) {
                EXPECT_TRUE(login1->waitForRecords(1)) << "taken again";
            }
            break;
        }
        // In the row that released once asked this is a second release in a row, and its expected
        // records allow nothing further for it.
        inhibitor->release();
        // No record is expected when released at once, so there is nothing to wait for; the fixed
        // time lets a request that should not be made show up.
        QTest::qWait(row.runs == Runs::ReleasedAtOnce ? 2 * SleepInhibitor::answerTimeoutMs / 5 + 1000 : 0);
        for (auto* standIn : {&portal, &power, &login1}) {
            if (*standIn)
                (*standIn)->waitForRecords(int(standIn == &portal  ? row.portalRecords.size()
                                               : standIn == &power ? row.powerRecords.size()
                                                                   : row.login1Records.size()),
                                           3000);
        }
    }
    // Put back before the checks, because a failed ASSERT leaves the function and the next row
    // needs the real address.
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus);

    EXPECT_EQ(portal ? portal->records() : QStringList(), row.portalRecords);
    EXPECT_EQ(power ? power->records() : QStringList(), row.powerRecords);
    EXPECT_EQ(login1 ? login1->records() : QStringList(), row.login1Records);
    // text() ends the capture, so what is written to stderr from here on is seen again. Skipping
    // empty parts drops the piece after the last newline.
    const QStringList lines = standardError.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An ASSERT, because the loop below uses the number of lines to index the row's list.
    ASSERT_EQ(lines.size(), row.standardError.size()) << lines.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(row.standardError[i])) << lines[i].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, SleepInhibitorWays, testing::ValuesIn(ways),
                         [](const testing::TestParamInfo<Way>& row) { return row.param.name; });

}
