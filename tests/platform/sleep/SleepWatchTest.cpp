// The delay lock on sleep and logind's word that the system sleeps,
// in-process on the private buses the test runs on (with_buses.sh), with
// logind played by its stand-in.
#include <sleep/SleepWatch.h>

#include <StandIn.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <optional>

namespace {

const QString reason = QStringLiteral("Prova di durata della batteria in corso");
const QString delayInhibit = QStringLiteral("inhibit what=sleep who=Voltrun mode=delay why=") + reason;
const QRegularExpression releasedAfterSignal(QStringLiteral(R"(^released hangup (\d+) ms after PrepareForSleep$)"));
// Faster than the clock's tick, which asks again in the program: whatever
// a tick could ask too early, one of these asks.
constexpr int tickMs = 100;
// Qt's coarse timers may fire up to 5 % early.
constexpr int earliest(int ms) { return ms * 95 / 100; }
// Time for the loop to come round on a loaded machine.
constexpr int turnMs = 2000;
// An asking ends within this, answered or not.
constexpr int askingMs = SleepWatch::answerTimeoutMs + turnMs;

// The calls to logind's manager that reach the system bus, whoever they
// are addressed to, as dbus-monitor sees them.
class ManagerCalls {
public:
    ManagerCalls()
    {
        m_monitor.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--system"),
                         QStringLiteral("type='method_call',interface='org.freedesktop.login1.Manager'")});
        // A monitor is told that it lost its name once it monitors.
        m_ready = QTest::qWaitFor([&] { return read().contains(QStringLiteral("member=NameLost")); }, turnMs);
    }
    ~ManagerCalls()
    {
        m_monitor.kill();
        m_monitor.waitForFinished();
    }
    bool ready() const { return m_ready; }
    int inhibits() { return int(read().count(QStringLiteral("member=Inhibit"))); }

private:
    QString read()
    {
        m_seen += QString::fromUtf8(m_monitor.readAllStandardOutput());
        return m_seen;
    }

    QProcess m_monitor;
    QString m_seen;
    bool m_ready = false;
};

class SleepWatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_login1.emplace(QStringLiteral("login1")).ready());
        QObject::connect(&m_watch, &SleepWatch::fallingAsleep, &m_watch, [this] {
            ++m_heard;
            m_heldWhileHeard = holding();
        });
    }

    bool holding() { return StandIn::holdsPipe(QCoreApplication::applicationPid(), m_login1->delayPipe()); }

    // logind anew, answering as the stand-in's answer says.
    void restartLogind(const QString& answer)
    {
        m_login1.reset();
        ASSERT_TRUE(m_login1.emplace(QStringLiteral("login1"), answer).ready());
    }

    // Calls watch() as the clock's tick does, from now on.
    void tick()
    {
        m_watch.watch();
        m_tick.callOnTimeout(&m_watch, [this] { m_watch.watch(); });
        m_tick.start(tickMs);
    }

    // Watches until the delay lock is held.
    void watchUntilHeld()
    {
        m_watch.watch();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_login1->delayRecords().isEmpty() && holding(); }, 10000));
        EXPECT_EQ(m_login1->delayRecords(), (QStringList{delayInhibit}));
    }

    std::optional<StandIn> m_login1;
    SleepWatch m_watch{nullptr, QStringLiteral("Voltrun"), reason};
    QTimer m_tick;
    int m_heard = 0;
    bool m_heldWhileHeard = false;
};

TEST_F(SleepWatchTest, HoldsADelayLockUntilStopped)
{
    watchUntilHeld();
    m_watch.watch();
    QTest::qWait(200);
    EXPECT_EQ(m_login1->delayRecords().size(), 1) << "asked once while it is held";
    m_watch.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_login1->delayRecords().size() == 2; }, 2000));
    EXPECT_EQ(m_login1->delayRecords().value(1), QStringLiteral("released hangup"));
    EXPECT_TRUE(m_login1->records().isEmpty()) << "no block lock of its own";
}

TEST_F(SleepWatchTest, PrepareForSleepIsHeardWithTheLockHeldAndTheLockGoesAfter)
{
    watchUntilHeld();
    m_login1->tell("sleep");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_login1->delayRecords().size() >= 2; }, 3000));
    EXPECT_EQ(m_heard, 1);
    EXPECT_TRUE(m_heldWhileHeard) << "logind waits for the run while it is heard";
    const auto match = releasedAfterSignal.match(m_login1->delayRecords().value(1));
    ASSERT_TRUE(match.hasMatch()) << m_login1->delayRecords().value(1).toStdString();
    EXPECT_LT(match.captured(1).toInt(), 1000);
    m_login1->tell("wake");
    QTest::qWait(300);
    EXPECT_EQ(m_heard, 1);
}

enum class Word { Wake, OtherSender, AfterStop };

struct SilentCase {
    const char* name;
    Word word;
};

void PrintTo(const SilentCase& row, std::ostream* out) { *out << row.name; }

class SleepWatchSilent : public SleepWatchTest, public testing::WithParamInterface<SilentCase> {};

// What does not say that the system sleeps now, said by logind to a run.
TEST_P(SleepWatchSilent, IsNotHeard)
{
    watchUntilHeld();
    switch (GetParam().word) {
    case Word::Wake: m_login1->tell("wake"); break;
    case Word::OtherSender: {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << true;
        ASSERT_TRUE(QDBusConnection::systemBus().send(signal));
        break;
    }
    case Word::AfterStop:
        m_watch.stop();
        m_login1->tell("sleep");
        break;
    }
    QTest::qWait(500);
    EXPECT_EQ(m_heard, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, SleepWatchSilent,
                         testing::Values(SilentCase{"PrepareForSleepFalse", Word::Wake},
                                         SilentCase{"FromAnotherThanLogind", Word::OtherSender},
                                         SilentCase{"AfterStop", Word::AfterStop}),
                         [](const testing::TestParamInfo<SilentCase>& row) { return std::string(row.param.name); });

// logind restarted: the lock its old self gave is gone, and the next
// watch() takes one from the new one and hears it.
TEST_F(SleepWatchTest, ALockLostWithLogindIsTakenAgainAndTheNewOneHeard)
{
    watchUntilHeld();
    m_login1.reset();
    ASSERT_TRUE(m_login1.emplace(QStringLiteral("login1")).ready());
    watchUntilHeld();
    m_login1->tell("sleep");
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_heard == 1; }, 3000));
}

// PrepareForSleep said while the lock is still asked for (1.26 s after
// Avvia in a slow guest) is heard all the same.
TEST_F(SleepWatchTest, PrepareForSleepBeforeTheLockIsGrantedIsHeard)
{
    ASSERT_NO_FATAL_FAILURE(restartLogind(QStringLiteral("never")));
    m_watch.watch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_login1->delayRecords() == QStringList{delayInhibit}; }, askingMs));
    m_login1->tell("sleep");
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_heard == 1; }, turnMs));
}

struct RefusedCase {
    const char* name;
    const char* answer;
    const char* words;
};

void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

class SleepWatchRefused : public SleepWatchTest, public testing::WithParamInterface<RefusedCase> {};

// A lock logind does not grant is asked again after the first retry, not
// at the next tick, and then after twice as long; said once, in words of
// its own for each kind of answer.
TEST_P(SleepWatchRefused, IsAskedAgainOnABackOffAndSaidOnce)
{
    const RefusedCase& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(restartLogind(QString::fromLatin1(row.answer)));
    testing::internal::CaptureStderr();
    QList<qint64> askedAtMs;
    QElapsedTimer clock;
    clock.start();
    const auto waitForAsk = [&](int count, int withinMs) {
        const bool asked = QTest::qWaitFor([&] { return m_login1->delayRecords().size() >= count; }, withinMs);
        askedAtMs << clock.elapsed();
        return asked;
    };
    tick();
    const bool first = waitForAsk(1, turnMs);
    const bool second = first && waitForAsk(2, askingMs + SleepWatch::firstRetryMs);
    const bool backedOff =
        second && QTest::qWaitFor([&] { return m_watch.retryMs() == 2 * SleepWatch::firstRetryMs; }, askingMs);
    const bool third = backedOff && waitForAsk(3, askingMs + 2 * SleepWatch::firstRetryMs);
    m_tick.stop();
    const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());
    ASSERT_TRUE(third) << "asked at " << QDebug::toString(askedAtMs).toStdString();
    EXPECT_GE(askedAtMs.at(1) - askedAtMs.at(0), earliest(SleepWatch::firstRetryMs));
    EXPECT_GE(askedAtMs.at(2) - askedAtMs.at(1), earliest(2 * SleepWatch::firstRetryMs));
    EXPECT_EQ(m_login1->delayRecords(), QStringList(3, delayInhibit));
    EXPECT_EQ(said.count(QStringLiteral("voltrun: ")), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromUtf8(row.words))) << said.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, SleepWatchRefused,
                         testing::Values(RefusedCase{"Denied", "refuse", "(Permission denied)"},
                                         RefusedCase{"NoDescriptor", "nofd",
                                                     "(logind's answer holds no file descriptor)"},
                                         RefusedCase{"AStringInstead", "wrongtype",
                                                     "(logind's answer is of type \"s\", not a file descriptor)"},
                                         RefusedCase{"NoAnswer", "never", "(no answer within 5000 ms)"}),
                         [](const testing::TestParamInfo<RefusedCase>& row) { return std::string(row.param.name); });

// Where logind is not on the bus, nothing is asked of it: the lock is
// asked once it comes.
TEST_F(SleepWatchTest, WithoutLogindNothingIsAskedUntilItComes)
{
    m_login1.reset();
    ManagerCalls calls;
    ASSERT_TRUE(calls.ready());
    tick();
    // Long enough for two askings and their back-off, where it asked.
    QTest::qWait(2 * SleepWatch::firstRetryMs + tickMs);
    EXPECT_EQ(calls.inhibits(), 0);
    ASSERT_TRUE(m_login1.emplace(QStringLiteral("login1")).ready());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_login1->delayRecords().isEmpty() && holding(); }, askingMs));
    EXPECT_EQ(calls.inhibits(), 1);
}

// logind let the lock go without leaving the bus: the next tick takes it again.
TEST_F(SleepWatchTest, ALockLogindLetGoIsTakenAgainAtTheNextTick)
{
    watchUntilHeld();
    tick();
    m_login1->tell("drop");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_login1->delayRecords().size() >= 3 && holding(); }, askingMs + tickMs));
    EXPECT_EQ(m_login1->delayRecords(), (QStringList{delayInhibit, QStringLiteral("released dropped"), delayInhibit}));
}

// A lock granted after its answer was given up on is not kept: the run
// went on without it, and would hold it unknown.
TEST_F(SleepWatchTest, ALockGrantedTooLateIsGivenBack)
{
    constexpr int lateMs = SleepWatch::answerTimeoutMs + SleepWatch::firstRetryMs / 2;
    ASSERT_NO_FATAL_FAILURE(restartLogind(QString::number(lateMs)));
    m_watch.watch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_login1->delayRecords().contains(QStringLiteral("released hangup")); },
                                lateMs + turnMs));
    EXPECT_EQ(m_login1->delayRecords(), (QStringList{delayInhibit, QStringLiteral("released hangup")}));
    EXPECT_FALSE(holding());
}

}
