// The delay lock on sleep and logind's word that the system sleeps,
// in-process on the private buses the test runs on (with_buses.sh), with
// logind played by its stand-in.
#include <sleep/SleepWatch.h>

#include <StandIn.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QTest>

#include <optional>

namespace {

const QString reason = QStringLiteral("Prova di durata della batteria in corso");
const QString delayInhibit = QStringLiteral("inhibit what=sleep who=Voltrun mode=delay why=") + reason;
const QRegularExpression releasedAfterSignal(QStringLiteral(R"(^released hangup (\d+) ms after PrepareForSleep$)"));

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

    // Watches until the delay lock is held.
    void watchUntilHeld()
    {
        m_watch.watch();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_login1->delayRecords().isEmpty() && holding(); }, 10000));
        EXPECT_EQ(m_login1->delayRecords(), (QStringList{delayInhibit}));
    }

    std::optional<StandIn> m_login1;
    SleepWatch m_watch{nullptr, QStringLiteral("Voltrun"), reason};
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

}
