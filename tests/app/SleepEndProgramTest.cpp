// A sleep during a run, told by logind: the real program on a real X
// server, on private buses (with_buses.sh), with logind played by its
// stand-in, which sends PrepareForSleep as the real one does before a
// suspend, a hibernation or a hybrid sleep.
#include "Form1Facts.h"
#include "ProgramProcess.h"
#include "SleepLockChecks.h"

#include <StandIn.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

const QString delayInhibit =
    QStringLiteral("inhibit what=sleep who=Voltrun mode=delay why=Prova di durata della batteria in corso");
const QRegularExpression releasedAfterSignal(QStringLiteral(R"(^released hangup (\d+) ms after PrepareForSleep$)"));

QByteArray fileIn(const QTemporaryDir& home)
{
    QFile file(home.filePath(QStringLiteral("voltrun.txt")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// The stamp of a moment in the C locale, as the program takes it.
QString stampOf(const QDateTime& moment) { return moment.toString(QStringLiteral("M/d/yy  h:mm:ss ap")); }

// A run of the program, started with "Avvia", that holds its delay lock.
class SleepEnd : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_login1.ready());
        ASSERT_TRUE(m_window.valid());
        m_window.click(avviaButton().x(), avviaButton().y());
        m_sinceAvvia.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_login1.delayRecords().isEmpty() && holding(); }, 10000))
            << "a delay lock, held during the run";
    }

    bool holding() { return StandIn::holdsPipe(m_program.processId(), m_login1.delayPipe()); }

    StandIn m_login1{QStringLiteral("login1")};
    QTemporaryDir m_home;
    ProgramProcess m_program = ProgramProcess::onBuses(m_home.path(), QString());
    const XWindow m_window = m_program.window();
    QElapsedTimer m_sinceAvvia;
};

TEST_F(SleepEnd, PrepareForSleepRecordsThatMomentEndsTheRunAndLetsTheSystemSleep)
{
    EXPECT_EQ(m_login1.delayRecords(), QStringList{delayInhibit});
    QTest::qWait(1500);

    const QDateTime asleep = QDateTime::currentDateTime();
    m_login1.tell("sleep");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_login1.delayRecords().size() >= 2; }, 5000)) << "the delay lock goes";
    const auto released = releasedAfterSignal.match(m_login1.delayRecords().value(1));
    ASSERT_TRUE(released.hasMatch()) << m_login1.delayRecords().value(1).toStdString();
    EXPECT_LT(released.captured(1).toInt(), 1000);
    std::printf("the delay lock went back %s ms after PrepareForSleep(true)\n", qPrintable(released.captured(1)));

    // Written before the lock went: the moment the system fell asleep.
    const QByteArray line = fileIn(m_home);
    const QString stamp = QString::fromUtf8(line).trimmed().section(QLatin1Char(' '), -4);
    const QStringList near = {stampOf(asleep.addSecs(-1)), stampOf(asleep), stampOf(asleep.addSecs(1))};
    EXPECT_TRUE(near.contains(stamp)) << line.toStdString() << " at " << stampOf(asleep).toStdString();
    EXPECT_TRUE(line.endsWith("\r\n"));

    // The resume: no tick writes, also not the recording that fell due
    // 30 s after Avvia.
    m_login1.tell("wake");
    const QImage clock = m_window.grab().copy(clockBox());
    // Past the first recording, which lands within two seconds of its interval.
    QTest::qWait(int(std::max<qint64>(2500, Form1Facts::recordingIntervalMs() + 2000 - m_sinceAvvia.elapsed())));
    EXPECT_EQ(fileIn(m_home), line);
    EXPECT_EQ(m_window.grab().copy(clockBox()), clock) << "the clock keeps the stamp of the sleep";
    EXPECT_EQ(m_program.linesStartingWith(QStringLiteral("voltrun: the system went to sleep at ") + stamp
                                          + QStringLiteral("; the run ended there")),
              1)
        << m_program.standardError().toStdString();
    EXPECT_EQ(m_program.linesStartingWith(QStringLiteral("voltrun: the system")), 1);
    EXPECT_EQ(m_login1.delayRecords().size(), 2) << "no lock taken again after the run";

    m_window.requestClose();
    EXPECT_EQ(m_program.waitForExit(5000), 0);
}

// Ferma gives the delay lock back while the program stays on the bus: logind
// would drop it only when the program leaves.
TEST_F(SleepEnd, FermaGivesTheDelayLockBack)
{
    m_window.click(fermaButton().x(), fermaButton().y());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_login1.delayRecords().size() >= 2; }, Form1Facts::recordingIntervalMs()))
        << "given back before the next recording would fall due";
    EXPECT_EQ(m_login1.delayRecords(), (QStringList{delayInhibit, QStringLiteral("released hangup")}));
    EXPECT_FALSE(holding());
    m_window.requestClose();
    EXPECT_EQ(m_program.waitForExit(5000), 0);
}

}
