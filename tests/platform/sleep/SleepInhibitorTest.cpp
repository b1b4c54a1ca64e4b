// The sleep lock's races and ways, in-process on the private buses the test
// runs on (with_buses.sh): an answer that arrives after the run has ended, a
// portal that never answers, refuses or grants what nobody holds, a child
// started while the lock is held, the ways tried in turn, a holder that goes
// during the run and one that comes back.
#include <buses/BusClient.h>
#include <sleep/SleepInhibitor.h>

#include <HungBus.h>
#include <OwnBus.h>
#include <StandIn.h>
#include <StandInRecords.h>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <optional>
#include <utility>
#include <unistd.h>

namespace {

enum class Release { OnceAsked, OnceHeld };

struct Case {
    const char* name;
    // How each stand-in answers (see inhibit_standin); none when null.
    const char* portalAnswer;
    const char* login1Answer;
    Release release;
    QStringList portalRecords;
    QStringList login1Records;
};

// googletest finds this by argument-dependent lookup and prints the row's name in failures in
// place of a dump of its bytes.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

// These strings are copied into the tables below while the program's globals are set up. Within
// one source file that happens in order of definition, so they have to stay above the tables that
// use them.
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
    StandIn& asked = login1 ? *login1 : *portal;

    QWidget window;
    auto* inhibitor = new SleepInhibitor(&window, QStringLiteral("Voltrun"), StandInRecords::voltrunReason());
    QProcess child;
    // This only begins the asking. The answers come in through the event loop, which runs during
    // the waits below.
    inhibitor->hold();
    if (row.release == Release::OnceAsked) {
        ASSERT_TRUE(asked.waitForRecords(1));
    } else {
        // Twice the answer timeout, because in this row the portal has to run into its own timeout
        // before logind is asked, and logind then needs time to answer.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                login1->records();
                return !login1->pipe().isEmpty()
                    && StandIn::holdsPipe(QCoreApplication::applicationPid(), login1->pipe());
            },
            2 * SleepInhibitor::answerTimeoutMs));
        // A logind lock lasts as long as any copy of its descriptor is open. A child that
        // inherited one would keep the system awake after release(), so a real child is started
        // while the lock is held. It sleeps long enough to be inspected and is killed at the end.
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        ASSERT_TRUE(child.waitForStarted());
        EXPECT_FALSE(StandIn::holdsPipe(child.processId(), login1->pipe()))
            << "a child started during the run has no copy";
    }
    inhibitor->release();

    if (portal) {
        // The result is not checked here, since the comparison that follows fails on a shortfall
        // too and shows which records did come.
        portal->waitForRecords(int(row.portalRecords.size()));
        EXPECT_EQ(portal->records(), row.portalRecords);
    }
    if (login1) {
        login1->waitForRecords(int(row.login1Records.size()));
        EXPECT_EQ(login1->records(), row.login1Records);
    }
    // Only the OnceHeld row starts the child. For the others, kill() does nothing and
    // waitForFinished() returns at once.
    child.kill();
    child.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Cases, SleepInhibitorRace, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.name; });

// What the program writes to stderr meanwhile.
class StandardErrorCapture {
public:
    // Redirects the descriptor and not the stream, so that output written by libraries straight to
    // descriptor 2 is caught as well. The old target is kept in m_saved for restore().
    StandardErrorCapture()
    {
        // Qt 6.11 marks open() [[nodiscard]]: a capture that cannot open
        // shows as a test that hears nothing.
        EXPECT_TRUE(m_file.open());
        // Pushes out what was buffered before the capture, which would otherwise land in the file
        // and be counted as the program's.
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }

    // Ends the capture and returns all of it. What is written afterwards goes to the real stderr
    // again; use soFar() to look while the capture goes on.
    QString text()
    {
        restore();
        return soFar();
    }

    // Reads without ending the capture. After dup2 the file and descriptor 2 share one offset, so
    // seek(0) also moves the place where stderr writes next. Reading to the end puts it back
    // behind the last text; a partial read would let the next message overwrite earlier ones.
    QString soFar()
    {
        std::fflush(stderr);
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    // Runs from text() and again from the destructor, which covers a test that an assertion ends
    // early. Setting m_saved to -1 makes the second call do nothing, so a descriptor number that
    // has since been reused is not closed.
    void restore()
    {
        if (m_saved < 0)
            return;
        // Has to come before the switch, or buffered text would go to the real stderr and be
        // missing from the file.
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

// What happens between the first hold() and the last release(). Each value is one branch of the
// switch in the test below.
enum class Runs {
    HoldThenRelease,
    // Released in the same turn of the loop, while the bus is being connected.
    ReleasedAtOnce,
    // Released once the portal has been asked, and then past the wait.
    ReleasedOnceAskedThenPastTheWait,
    // The same, and then Avvia again.
    ReleasedPastTheWaitThenHeld,
    // Avvia, Ferma, Avvia while the portal's answer is on its way.
    HeldReleasedHeldWhileAnswering,
    // The one that holds the lock ends during the run.
    HolderGoneDuringTheRun,
    // The power manager ends during the run and comes back.
    PowerManagerRestarted,
    // Nothing holds at first; the power manager answers at a later asking.
    TakenOnTheTimer,
    // Avvia twice at once.
    HeldTwice,
    // Avvia again with no lock to be had; then a power manager comes.
    HeldAgainThenPowerManagerComes,
    // A holder that grants a lock and never answers whether it holds it.
    UncheckedGivenBack,
    // A holder whose grant comes after the call's time limit.
    LateGrantGivenBack,
    // A power manager that refuses each time, asked again backing off.
    BackingOff,
    // The session bus answers after the first asking gave up on it.
    LateBusTakenUp,
};

// Late: bad_bus leaves the connection unanswered for its lateMs, 7000 ms,
// past the first call's time limit, then relays it to a real daemon.
enum class SessionBus { Private, Missing, Hung, Late };
// Used only to bound a wait. The relay is not given this number, so the two have to be changed
// together.
constexpr int lateBusMs = 7000;

// One row for the ways tried in turn. The four answers stand in the order GNOME, portal, power
// management, logind, which is not the order of asking: power management is asked before the
// portal, as PowerManagementBeforeThePortal shows.
struct Way {
    const char* name;
    // How each stand-in answers; none when null.
    const char* gnomeAnswer;
    const char* portalAnswer;
    const char* powerAnswer;
    const char* login1Answer;
    SessionBus sessionBus;
    Runs runs;
    QStringList gnomeRecords;
    QStringList portalRecords;
    // Of the last power manager, where it was started again.
    QStringList powerRecords;
    QStringList login1Records;
    // How each line on stderr starts.
    QStringList standardError;
};

void PrintTo(const Way& row, std::ostream* out) { *out << row.name; }

const QString reason = QStringLiteral("Prova di durata della batteria in corso");
const QString gnomeInhibit = QStringLiteral("inhibit application=Voltrun flags=4 reason=") + reason;
const QString powerInhibit = QStringLiteral("inhibit application=Voltrun reason=") + reason;

// The bus daemon's error for a name that nobody owns and no service file can start, with the way's
// name in front. For example, ("logind", "org.freedesktop.login1") gives "logind: The name
// org.freedesktop.login1 was not provided by any .service files".
QString notProvided(const char* way, const char* service)
{
    return QStringLiteral("%1: The name %2 was not provided by any .service files")
        .arg(QLatin1String(way), QLatin1String(service));
}
const QString noGnome = notProvided("GNOME session manager", "org.gnome.SessionManager");
const QString noPowerManager = notProvided("power management", "org.freedesktop.PowerManagement");
const QString noPortal = notProvided("desktop portal", "org.freedesktop.portal.Desktop");
const QString noLogind = notProvided("logind", "org.freedesktop.login1");
// This and the next strings are beginnings of lines, since the test compares with startsWith. A
// row appends as much as it wants to pin down.
const QString cannot = QStringLiteral("voltrun: cannot keep the system awake: ");
// Left open after the parenthesis so that a row can add the way that took over, as in "logind)".
const QString heldAgain = QStringLiteral("voltrun: the sleep lock is held again (");
// Stops at the colon because the line goes on with the holder's unique bus name. Such names begin
// with a colon, and their numbers differ from run to run.
const QString lostHolder = QStringLiteral("voltrun: the sleep lock was lost (:");
const QString lostLogind = QStringLiteral("voltrun: the sleep lock was lost (logind closed the lock); taking it again");

// clang-format off
const Way ways[] = {
    {"NoSessionBusLogindIsTried", nullptr, nullptr, nullptr, "", SessionBus::Missing, Runs::HoldThenRelease, {}, {},
     {}, {login1Inhibit, releasedHangup}, {}},
    {"HungSessionBusWaitedForOnce", nullptr, nullptr, nullptr, "", SessionBus::Hung, Runs::HoldThenRelease, {}, {},
     {}, {login1Inhibit, releasedHangup}, {}},
    {"EndedAtOnceGivesBackWhatComes", "", "", "", "", SessionBus::Private, Runs::ReleasedAtOnce,
     {gnomeInhibit, uninhibit}, {}, {}, {}, {}},
    {"FailureAfterFermaSaysNothingAsksNoMore", nullptr, "never", nullptr, "", SessionBus::Private,
     Runs::ReleasedOnceAskedThenPastTheWait, {}, {portalInhibit}, {}, {}, {}},
    {"AvviaAfterALateFailureTakesALock", nullptr, "never", nullptr, "", SessionBus::Private,
     Runs::ReleasedPastTheWaitThenHeld, {}, {portalInhibit, portalInhibit}, {}, {login1Inhibit, releasedHangup}, {}},
    {"AvviaFermaAvviaWhileAnsweringOneLock", nullptr, "500", nullptr, "", SessionBus::Private,
     Runs::HeldReleasedHeldWhileAnswering, {}, {portalInhibit, releasedClose}, {}, {}, {}},
    {"GnomeFirstWithAnAppId", "", "", "", "", SessionBus::Private, Runs::HoldThenRelease,
     {gnomeInhibit, uninhibit}, {}, {}, {}, {}},
    {"PowerManagementBeforeThePortal", nullptr, "", "", "", SessionBus::Private, Runs::HoldThenRelease, {}, {},
     {powerInhibit, uninhibit}, {}, {}},
    {"PortalGrantedButNothingHoldsLogindHolds", nullptr, "", "refuse", "", SessionBus::Private,
     Runs::HoldThenRelease, {}, {portalInhibit, releasedClose}, {powerInhibit}, {login1Inhibit, releasedHangup}, {}},
    {"PortalOnAPathOfItsOwn", nullptr, "owntoken", nullptr, nullptr, SessionBus::Private, Runs::HoldThenRelease, {},
     {portalInhibit, releasedClose}, {}, {}, {}},
    {"NoneHoldsOneLineNamesEachWay", nullptr, "refuse", nullptr, nullptr, SessionBus::Private, Runs::HoldThenRelease,
     {}, {portalInhibit}, {}, {},
     {cannot + noGnome + QStringLiteral("; ") + noPowerManager
      + QStringLiteral("; desktop portal: the portal refused the lock (response 2); ") + noLogind}},
    {"PowerManagerGoneLogindTakesOver", nullptr, nullptr, "", "", SessionBus::Private, Runs::HolderGoneDuringTheRun,
     {}, {}, {}, {login1Inhibit, releasedHangup}, {lostHolder, heldAgain + QStringLiteral("logind)")}},
    {"LogindGoneReportedOnceAndNoWayLeft", nullptr, nullptr, nullptr, "", SessionBus::Private,
     Runs::HolderGoneDuringTheRun, {}, {}, {}, {},
     {lostLogind, cannot + noGnome + QStringLiteral("; ") + noPowerManager + QStringLiteral("; ") + noPortal
                      + QStringLiteral("; logind: ")}},
    {"PowerManagerBackTakenAgain", nullptr, nullptr, "", nullptr, SessionBus::Private, Runs::PowerManagerRestarted,
     {}, {}, {powerInhibit, uninhibit}, {},
     {lostHolder, cannot + noGnome, heldAgain + QStringLiteral("power management)")}},
    {"PowerManagerLateTakenOnTheTimer", nullptr, nullptr, "refuseonce", nullptr, SessionBus::Private,
     Runs::TakenOnTheTimer, {}, {}, {powerInhibit, powerInhibit, uninhibit}, {},
     {cannot + noGnome + QStringLiteral("; power management: No such method"),
      heldAgain + QStringLiteral("power management)")}},
    {"AvviaTwiceWithLogindAloneOneLock", nullptr, nullptr, nullptr, "", SessionBus::Private, Runs::HeldTwice, {}, {},
     {}, {login1Inhibit, releasedHangup}, {}},
    {"AvviaAgainWarnsOnce", nullptr, nullptr, nullptr, nullptr, SessionBus::Private,
     Runs::HeldAgainThenPowerManagerComes, {}, {}, {powerInhibit, uninhibit}, {},
     {cannot + noGnome, heldAgain + QStringLiteral("power management)")}},
    {"UncheckedLockGivenBack", "uncheckable", nullptr, nullptr, "", SessionBus::Private, Runs::UncheckedGivenBack,
     {gnomeInhibit, uninhibit}, {}, {}, {login1Inhibit, releasedHangup}, {}},
    // Past SleepInhibitor::answerTimeoutMs.
    {"LateCookieGivenBack", "7000", nullptr, nullptr, "", SessionBus::Private, Runs::LateGrantGivenBack,
     {gnomeInhibit, uninhibit}, {}, {}, {login1Inhibit, releasedHangup}, {}},
    {"RefusingPowerManagerAskedBackingOff", nullptr, nullptr, "refuse", nullptr, SessionBus::Private,
     Runs::BackingOff, {}, {},
     QStringList(SleepInhibitor::retries + 1, powerInhibit), {},
     {cannot + noGnome + QStringLiteral("; power management: No such method")}},
    {"LateSessionBusTakenUpOnceItAnswers", "", nullptr, nullptr, nullptr, SessionBus::Late, Runs::LateBusTakenUp,
     {gnomeInhibit, gnomeInhibit, uninhibit, uninhibit}, {}, {}, {},
     {cannot + QStringLiteral("GNOME session manager: no answer within"),
      heldAgain + QStringLiteral("GNOME session manager)")}},
    {"CheckingServiceGoneNotCounted", nullptr, nullptr, "leave", "", SessionBus::Private, Runs::HoldThenRelease, {},
     {}, {powerInhibit}, {login1Inhibit, releasedHangup}, {}},
    {"PortalSilentAfterItsReplyLogindHolds", nullptr, "noresponse", nullptr, "", SessionBus::Private,
     Runs::HoldThenRelease, {}, {portalInhibit}, {}, {login1Inhibit, releasedHangup}, {}},
};
// clang-format on

// The match rules that the bus holds for the inhibitor's connection.
QStringList matchRules()
{
    // The reply maps unique connection names to their rules, so the inhibitor's own name picks out
    // its entry among all the connections on the bus.
    const QString self = BusClient::of(Bus::Session).uniqueName();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Debug.Stats"), QStringLiteral("GetAllMatchRules")));
    // An error reply or an unknown name ends up as an empty list, not a crash. The test then fails
    // on the count, as it expects one rule.
    return qdbus_cast<QMap<QString, QStringList>>(reply.arguments().value(0)).value(self);
}

class SleepInhibitorWays : public testing::TestWithParam<Way> {};

TEST_P(SleepInhibitorWays, FirstThatHoldsWinsAndGoesBack)
{
    const Way& row = GetParam();
    // A fresh connection for each row, to the bus the row names.
    BusClient::of(Bus::Session).close();
    // The variable is changed for the whole process, so the address is kept here and put back once
    // the scenario is over.
    const QByteArray sessionBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    HungBus hung;
    ASSERT_TRUE(hung.listening());
    std::optional<OwnBus> late;
    if (row.sessionBus == SessionBus::Late) {
        ASSERT_TRUE(late.emplace(QStringLiteral("relay-late")).ready());
        qputenv("DBUS_SESSION_BUS_ADDRESS", late->address().toLocal8Bit());
    }
    if (row.sessionBus == SessionBus::Missing)
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/voltrun-tests");
    else if (row.sessionBus == SessionBus::Hung)
        qputenv("DBUS_SESSION_BUS_ADDRESS", hung.address().toLocal8Bit());
    std::optional<StandIn> gnome;
    std::optional<StandIn> portal;
    std::optional<StandIn> power;
    std::optional<StandIn> login1;
    const QString standInBus = late ? late->upstreamAddress() : QString();
    const auto start = [&standInBus](std::optional<StandIn>& standIn, const char* service, const char* answer) {
        if (answer)
            standIn.emplace(QLatin1String(service), QLatin1String(answer), standInBus);
        return !answer || standIn->ready();
    };
    ASSERT_TRUE(start(gnome, "gnome", row.gnomeAnswer));
    ASSERT_TRUE(start(portal, "portal", row.portalAnswer));
    ASSERT_TRUE(start(power, "powermanagement", row.powerAnswer));
    ASSERT_TRUE(start(login1, "login1", row.login1Answer));
    StandIn* holder = gnome ? &*gnome : power ? &*power : login1 ? &*login1 : nullptr;
    // Counts newlines, so a line still being written is not taken as complete. The event loop runs
    // during the wait, which lets the inhibitor go on working.
    const auto linesSoFar = [](StandardErrorCapture& capture, qsizetype count) {
        return QTest::qWaitFor([&] { return capture.soFar().count(QLatin1Char('\n')) >= count; }, 10000);
    };

    StandardErrorCapture standardError;
    // Outside the block, because it is filled while the inhibitor still exists and checked after
    // the window has gone.
    QStringList rulesLeft;
    {
        QWidget window;
        auto* inhibitor = new SleepInhibitor(&window, QStringLiteral("Voltrun"), reason);
        inhibitor->hold();
        switch (row.runs) {
        case Runs::HoldThenRelease:
            if (holder && row.standardError.isEmpty()) {
                // Before the wait for an answer runs out: each way that fails says so at once. A
                // hung bus is waited for once, by the first way on it.
                // A portal that never sends its Response, by the Response's.
                const bool silentPortal = row.portalAnswer && qstrcmp(row.portalAnswer, "noresponse") == 0;
                // The limits are part of the test. Normally the request has to come a second
                // before an answer timeout could pass, which shows that no way was waited for in
                // vain. On the hung bus one timeout plus two seconds is allowed, too little for
                // the three session bus ways to wait in turn.
                EXPECT_TRUE(holder->waitForRecords(1,
                                                   row.sessionBus == SessionBus::Hung
                                                       ? SleepInhibitor::answerTimeoutMs + 2000
                                                       : silentPortal ? SleepInhibitor::responseTimeoutMs + 2000
                                                                      : SleepInhibitor::answerTimeoutMs - 1000));
            } else {
                QTest::qWait(1000);
            }
            // A record shows that the request arrived, not that the lock is held. This leaves time
            // for the answer and the check before the release.
            QTest::qWait(300);
            break;
        // The event loop does not run between hold() and release(). The row still expects an
        // inhibit and an uninhibit: the asking goes out, and its grant is given back.
        case Runs::ReleasedAtOnce: break;
        case Runs::ReleasedOnceAskedThenPastTheWait:
        case Runs::ReleasedPastTheWaitThenHeld:
            EXPECT_TRUE(portal->waitForRecords(1));
            inhibitor->release();
            // Lets the silent portal's timeout pass after the release. Were the failure still
            // acted on, logind would be asked and a line written, and the row expects neither.
            QTest::qWait(SleepInhibitor::answerTimeoutMs + 1000);
            if (row.runs == Runs::ReleasedPastTheWaitThenHeld) {
                inhibitor->hold();
                // The portal is asked again and is silent again, so logind's turn comes only after
                // another full answer timeout.
                EXPECT_TRUE(login1->waitForRecords(1, SleepInhibitor::answerTimeoutMs + 2000)) << "a lock again";
            }
            break;
        case Runs::HeldReleasedHeldWhileAnswering:
            EXPECT_TRUE(portal->waitForRecords(1));
            inhibitor->release();
            inhibitor->hold();
            QTest::qWait(1000);
            // The second hold() adopts the request under way. A second inhibit here would mean two
            // locks, and a close would mean that the first release() had given away the grant that
            // is now wanted.
            EXPECT_EQ(portal->records(), QStringList{portalInhibit}) << "the answer is kept, and no second lock asked";
            break;
        case Runs::HolderGoneDuringTheRun:
            EXPECT_TRUE(holder->waitForRecords(1, SleepInhibitor::answerTimeoutMs - 1000));
            QTest::qWait(300);
            (power ? power : login1).reset();
            EXPECT_TRUE(linesSoFar(standardError, row.standardError.size()));
            if (login1) {
                EXPECT_TRUE(login1->waitForRecords(1)) << "taken again";
            }
            break;
        case Runs::PowerManagerRestarted:
            EXPECT_TRUE(power->waitForRecords(1, SleepInhibitor::answerTimeoutMs - 1000));
            QTest::qWait(300);
            power.reset();
            // The two lines are the loss and the failure to find another way. Only then does the
            // power manager come back.
            EXPECT_TRUE(linesSoFar(standardError, 2));
            QTest::qWait(300);
            ASSERT_TRUE(start(power, "powermanagement", ""));
            // Shorter than the first retry's delay, to tell asking on the name's appearance from
            // asking on the timer.
            EXPECT_TRUE(power->waitForRecords(1, SleepInhibitor::firstRetryMs / 2)) << "asked as its name appears";
            QTest::qWait(300);
            break;
        case Runs::HeldTwice:
            // In the same turn as the first hold(), before any answer. The row allows logind one
            // inhibit and one hangup.
            inhibitor->hold();
            EXPECT_TRUE(login1->waitForRecords(1));
            QTest::qWait(300);
            break;
        case Runs::HeldAgainThenPowerManagerComes:
            // Waits for the failure to be reported before holding again. The second hold() fails
            // as well but must not repeat the line: the second line awaited below is the one for
            // the lock held again.
            EXPECT_TRUE(linesSoFar(standardError, 1));
            inhibitor->hold();
            ASSERT_TRUE(start(power, "powermanagement", ""));
            EXPECT_TRUE(linesSoFar(standardError, 2));
            break;
        case Runs::UncheckedGivenBack:
            // The second record is the uninhibit. It has to come during the run, once the check
            // has timed out, and not only with the release at the end.
            EXPECT_TRUE(gnome->waitForRecords(2, SleepInhibitor::checkTimeoutMs + 2000)) << "the cookie given back";
            EXPECT_TRUE(login1->waitForRecords(1, 2000)) << "the next way asked";
            break;
        case Runs::LateGrantGivenBack:
            // logind is asked when the call to GNOME times out. The cookie arrives later, while
            // logind already serves the run, and has to go back without waiting for the run's end.
            EXPECT_TRUE(login1->waitForRecords(1, SleepInhibitor::answerTimeoutMs + 2000)) << "the next way asked";
            EXPECT_TRUE(gnome->waitForRecords(2, 2 * SleepInhibitor::answerTimeoutMs)) << "the cookie given back";
            break;
        case Runs::BackingOff: {
            QElapsedTimer clock;
            clock.start();
            qint64 before = 0;
            for (int retry = 0; retry < SleepInhibitor::retries; ++retry) {
                // The delay doubles with each retry: firstRetryMs, then twice, then four times
                // that.
                const int due = SleepInhibitor::firstRetryMs << retry;
                // The asking by hold() is the first record, so retry 0 makes the second. After the
                // last retry there are retries + 1 records, the count in the row.
                ASSERT_TRUE(power->waitForRecords(retry + 2, due + 2000)) << "retry " << retry;
                const qint64 now = clock.elapsed();
                // The records are polled: a little early is the polling's, not the program's.
                EXPECT_GE(now - before, due - 200) << "retry " << retry << " waited";
                before = now;
            }
            break;
        }
        case Runs::LateBusTakenUp:
            EXPECT_TRUE(gnome->waitForRecords(2, lateBusMs + 2000)) << "asked as the bus answers";
            EXPECT_TRUE(linesSoFar(standardError, 2));
            break;
        case Runs::TakenOnTheTimer:
            // The power manager refuses once and keeps its name, so no change of owner prompts a
            // new asking; only the timer can.
            EXPECT_TRUE(power->waitForRecords(2, SleepInhibitor::firstRetryMs + 2000)) << "asked again on a timer";
            QTest::qWait(300);
            break;
        }
        // Some rows have released already. For them this second call must add no record.
        inhibitor->release();
        for (auto [standIn, records] : {std::pair{&gnome, &row.gnomeRecords},
                                        {&portal, &row.portalRecords},
                                        {&power, &row.powerRecords},
                                        {&login1, &row.login1Records}}) {
            if (*standIn)
                (*standIn)->waitForRecords(int(records->size()), 3000);
        }
        // Read while the inhibitor still exists, after the release. The missing and hung buses
        // have no daemon that could answer the question.
        if (row.sessionBus == SessionBus::Private)
            rulesLeft = matchRules().filter(QStringLiteral("Response"));
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus);

    const auto text = [](const std::optional<StandIn>& standIn) {
        return standIn ? const_cast<StandIn&>(*standIn).records().join(QLatin1Char('\n')).toStdString() : "";
    };
    const auto joined = [](const QStringList& records) { return records.join(QLatin1Char('\n')).toStdString(); };
    EXPECT_EQ(text(gnome), joined(row.gnomeRecords));
    EXPECT_EQ(text(portal), joined(row.portalRecords));
    EXPECT_EQ(text(power), joined(row.powerRecords));
    EXPECT_EQ(text(login1), joined(row.login1Records));
    if (row.sessionBus == SessionBus::Private) {
        // The bus keeps duplicate rules separately, so a rule added again at each asking would
        // raise the count. One is expected also in rows without a portal.
        EXPECT_EQ(rulesLeft.size(), 1) << "one rule for the portal's Response, however many askings: "
                                       << joined(rulesLeft);
    }
    // Ends the capture first. Skipping empty parts drops the piece behind the last newline, which
    // would otherwise count as a line.
    const QStringList lines = standardError.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An assertion and not an expectation, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(lines.size(), row.standardError.size()) << joined(lines);
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(row.standardError[i])) << lines[i].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, SleepInhibitorWays, testing::ValuesIn(ways),
                         [](const testing::TestParamInfo<Way>& row) { return row.param.name; });

}
