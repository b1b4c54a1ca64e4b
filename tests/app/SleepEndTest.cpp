#include "Form1Fixture.h"

#include <app/Unit1.h>

#include <sleep/SleepWatch.h>
#include <window/Dispatch.h>
#include <window/TButton.h>
#include <window/TLabel.h>
#include <window/TTimer.h>

#include <HomeGuard.h>
#include <TestSleepClock.h>
#include <TestTimerSupply.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// A run of the real main window that the system puts to sleep: heard of
// from logind, or seen afterwards on the clocks.
class SleepEndTest : public Form1Fixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Form1Fixture::SetUp());
        m_form->Button1->click();
        tick(m_form->Timer1);
        tick(m_form->Timer2);
        m_before = readRecording();
        m_clockBefore = m_form->Label2->caption();
        testing::internal::CaptureStderr();
    }

    void TearDown() override
    {
        stderrLines();
        Form1Fixture::TearDown();
    }

    void logindSaysSleep() { emit m_form->findChild<SleepWatch*>()->fallingAsleep(); }

    // The lines on stderr since SetUp that say a run ended; read once.
    QStringList stderrLines()
    {
        if (!m_capturing)
            return {};
        m_capturing = false;
        return QString::fromStdString(testing::internal::GetCapturedStderr())
            .split(u'\n', Qt::SkipEmptyParts)
            .filter(QStringLiteral("the run ended"));
    }

    void expectRunEnded()
    {
        EXPECT_FALSE(m_form->Timer1->enabled());
        EXPECT_FALSE(m_form->Timer2->enabled());
        EXPECT_FALSE(m_form->Timer1->running());
        EXPECT_FALSE(m_form->Timer2->running());
    }

    QByteArray m_before;
    QString m_clockBefore;
    bool m_capturing = true;
};

const QRegularExpression defaultStamp(QStringLiteral(R"(^\d{1,2}/\d{1,2}/\d\d  \d{1,2}:\d\d:\d\d [ap]m$)"));

TEST_F(SleepEndTest, HeardFromLogindTheRunRecordsThatMomentAndEnds)
{
    m_form->Label2->setCaption(QStringLiteral("a stamp of the last tick"));
    // The run, and with it the delay lock, ends once the last recording is written.
    QList<QByteArray> fileAsTheRunEnds;
    {
        QFile older(m_home.filePath(QStringLiteral("voltrun.txt")));
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("the last tick's line\r\n");
    }
    TestTimerSupply::setOnRelease([&] { fileAsTheRunEnds << readRecording(); });
    logindSaysSleep();
    TestTimerSupply::setOnRelease({});

    const QString clock = m_form->Label2->caption();
    EXPECT_TRUE(defaultStamp.match(clock).hasMatch()) << "the clock took the current stamp: " << clock.toStdString();
    const QByteArray line = (m_form->Label6->caption() + QLatin1Char(' ') + clock).toUtf8();
    EXPECT_EQ(readRecording(), line + "\r\n");
    EXPECT_EQ(m_form->Label5->caption(), QString::fromUtf8(line)) << "the red box shows what was read back";
    EXPECT_EQ(fileAsTheRunEnds, (QList<QByteArray>{line + "\r\n", line + "\r\n"}))
        << "the clock's and the recording's timers";
    expectRunEnded();
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(stderrLines(),
              QStringList{QStringLiteral("voltrun: the system went to sleep at %1; the run ended there").arg(clock)});

    // After the resume: the clocks show the sleep too, and nothing is said twice.
    TestSleepClock::sleep(3600 * 1000);
    logindSaysSleep();
    EXPECT_EQ(readRecording(), line + "\r\n");
}

// The moment of the sleep heard only after the resume is no moment of the
// run: the clocks have seen the sleep, and nothing is written.
TEST_F(SleepEndTest, HeardOnlyAfterTheResumeTheFileKeepsTheLastTick)
{
    TestSleepClock::sleep(120 * 1000);
    logindSaysSleep();
    EXPECT_EQ(readRecording(), m_before);
    EXPECT_EQ(m_form->Label2->caption(), m_clockBefore);
    expectRunEnded();
    EXPECT_EQ(stderrLines().size(), 1);
}

TEST_F(SleepEndTest, HeardWhenNoRunGoesOnChangesNothing)
{
    m_form->Button2->click();
    const QString shown = m_form->Label5->caption();
    logindSaysSleep();
    EXPECT_EQ(readRecording(), m_before);
    EXPECT_EQ(m_form->Label2->caption(), m_clockBefore);
    EXPECT_EQ(m_form->Label5->caption(), shown);
    EXPECT_TRUE(stderrLines().isEmpty());
}

enum class LastWrite { ReadOnlyFile, NoneLandedThisRun };

struct FailedWriteCase {
    const char* name;
    LastWrite fault;
};

void PrintTo(const FailedWriteCase& row, std::ostream* out) { *out << row.name; }

class SleepEndFailedWrite : public SleepEndTest, public testing::WithParamInterface<FailedWriteCase> {};

// A last recording that fails shows its box once the run has ended, so
// that no tick after the resume can write while the box stands open; the
// line on stderr names the stamp the file holds, not the moment of the
// sleep.
TEST_P(SleepEndFailedWrite, EndsTheRunFirstAndSaysWhatTheFileHolds)
{
    const QString path = m_home.filePath(QStringLiteral("voltrun.txt"));
    QString holds = m_clockBefore;
    switch (GetParam().fault) {
    case LastWrite::NoneLandedThisRun:
        m_form->Button2->click();
        m_form->Button1->click();
        holds = QStringLiteral("no stamp of this run");
        [[fallthrough]];
    case LastWrite::ReadOnlyFile: ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0444), 0); break;
    }
    bool endedBeforeTheBox = false;
    Dispatch::setExceptionSink([&](const std::exception& error) {
        m_errors.push_back(error.what());
        endedBeforeTheBox = !m_form->Timer2->enabled();
    });
    logindSaysSleep();
    EXPECT_EQ(m_errors, std::vector<std::string>{"File access denied"});
    EXPECT_TRUE(endedBeforeTheBox);
    EXPECT_EQ(readRecording(), m_before);
    expectRunEnded();
    EXPECT_EQ(stderrLines(),
              QStringList{QStringLiteral("voltrun: the system went to sleep at %1, but the last write failed: the file "
                                         "holds %2; the run ended there")
                              .arg(m_form->Label2->caption(), holds)});
}

INSTANTIATE_TEST_SUITE_P(Table, SleepEndFailedWrite,
                         testing::Values(FailedWriteCase{"ReadOnlyFile", LastWrite::ReadOnlyFile},
                                         FailedWriteCase{"NoneLandedThisRun", LastWrite::NoneLandedThisRun}),
                         [](const testing::TestParamInfo<FailedWriteCase>& row) {
                             return std::string(row.param.name);
                         });

struct GainCase {
    const char* name;
    qint64 asleepMs;
    bool clockTick; // else the recording tick
    bool ends;
};

void PrintTo(const GainCase& row, std::ostream* out) { *out << row.name; }

class SleepGainTest : public SleepEndTest, public testing::WithParamInterface<GainCase> {};

// Where logind said nothing: the first tick after the resume sees the time
// asleep on the clocks and ends the run before it writes.
TEST_P(SleepGainTest, ATickAfterASleepEndsTheRunWithoutWriting)
{
    const GainCase& row = GetParam();
    TestSleepClock::sleep(row.asleepMs);
    m_form->Label2->setCaption(QStringLiteral("after the resume"));
    const QString clock = m_form->Label2->caption();
    tick(row.clockTick ? m_form->Timer1 : m_form->Timer2);
    const QStringList lines = stderrLines();
    if (!row.ends) {
        EXPECT_TRUE(m_form->Timer2->running());
        EXPECT_TRUE(lines.isEmpty());
        return;
    }
    EXPECT_EQ(readRecording(), m_before);
    EXPECT_EQ(m_form->Label2->caption(), clock) << "the clock keeps the last stamp before the sleep";
    expectRunEnded();
    EXPECT_EQ(lines, QStringList{QStringLiteral("voltrun: the system slept after %1; the run ended there").arg(clock)});
}

INSTANTIATE_TEST_SUITE_P(Table, SleepGainTest,
                         testing::Values(GainCase{"NoSleepClock", 0, true, false},
                                         GainCase{"NoSleepRecording", 0, false, false},
                                         GainCase{"AMomentBetweenReadingsRecording", 999, false, false},
                                         GainCase{"OneSecondClock", 1000, true, true},
                                         GainCase{"TwoMinutesRecording", 120 * 1000, false, true},
                                         GainCase{"HoursInHibernationClock", 7 * 3600 * 1000, true, true},
                                         GainCase{"HoursInHibernationRecording", 7 * 3600 * 1000, false, true}),
                         [](const testing::TestParamInfo<GainCase>& row) { return std::string(row.param.name); });

// A sleep before this run does not end it: the time asleep counts from Avvia.
TEST_F(SleepEndTest, ASleepBeforeAvviaDoesNotEndTheNextRun)
{
    m_form->Button2->click();
    TestSleepClock::sleep(600 * 1000);
    m_form->Button1->click();
    tick(m_form->Timer1);
    tick(m_form->Timer2);
    EXPECT_TRUE(m_form->Timer2->running());
    EXPECT_EQ(readRecording(),
              (m_form->Label6->caption() + QLatin1Char(' ') + m_form->Label2->caption()).toUtf8() + "\r\n");
    EXPECT_TRUE(stderrLines().isEmpty());
}

// NTP, a new time zone or "date -s" move the wall clock without a sleep:
// the ticks go on and record.
TEST_F(SleepEndTest, AWallClockJumpWithoutASleepDoesNotEndTheRun)
{
    constexpr qint64 offset = 2 * 3600 * 1000;
    TestTimerSupply::setWallClock([] { return QDateTime::currentMSecsSinceEpoch() + offset; });
    m_form->Label2->setCaption(QString());
    const bool ticked = QTest::qWaitFor([&] { return !m_form->Label2->caption().isEmpty(); }, 2500);
    TestTimerSupply::setWallClock({});
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(m_form->Timer2->running());
    EXPECT_TRUE(stderrLines().isEmpty());
}

// "Ferma" and "Avvia" in the turn of the loop where the clock ticks: the
// recording tick queued with it belongs to the run that ended, and must
// not write the new start stamp with that run's clock.
TEST_F(SleepEndTest, ATickQueuedBeforeFermaIsNotDeliveredToTheNextRun)
{
    QFile::remove(m_home.filePath(QStringLiteral("voltrun.txt")));
    m_form->Timer2->setInterval(1000);
    int clockTicks = 0;
    m_form->Timer1->setOnTimer([&](QObject*) {
        ++clockTicks;
        m_form->Label2->setCaption(QStringLiteral("the old run's clock"));
        m_form->Button2->click();
        m_form->Button1->click();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return clockTicks >= 2; }, 3500));
    QTest::qWait(50);
    EXPECT_EQ(readRecording(), "<absent>");
}

}
