/*
 * Drives the real main window's handlers without waiting for its timers: a test sets labels, the
 * recording file or the supply of timers, delivers a tick or clicks a button, then compares
 * labels, file bytes and collected errors. Timer1 shows the clock in Label2, Timer2 writes Label6
 * and Label2 as one line and shows in Label5 what it reads back, and Timer3 does the single read
 * at start-up. Since ticks are delivered directly, the clock and recording handlers can be tested
 * without a run going on.
 */
#include "Form1Facts.h"
#include "Form1Fixture.h"

#include <app/Unit1.h>

#include <files/LockWait.h>
#include <files/TemporaryFiles.h>
#include <platform/Exception.h>
#include <window/Dispatch.h>
#include <window/TButton.h>
#include <window/TLabel.h>
#include <window/TTimer.h>

#include <HomeGuard.h>
#include <TestTimerSupply.h>

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Unit1Test = Form1Fixture;

// Defaults of the regional settings: "m/d/yy" and "h:mm:ss AMPM".
const QRegularExpression defaultStamp(QStringLiteral(R"(^(\d{1,2}/\d{1,2}/\d\d)  \d{1,2}:\d\d:\d\d [ap]m$)"));

// Qt writes the month as M, where the pattern of the regional settings has a lower-case m.
QString todayByDefaults() { return QDate::currentDate().toString(QStringLiteral("M/d/yy")); }

// The start-up read may wait for another program's lock with the event
// loop running, so its timer is off by then and cannot read again inside
// the wait; a wait that the program's leaving ends shows no error.
TEST_F(Unit1Test, TheStartupReadIsOffWhileItWaitsForALock)
{
    writeRecording("old\r\n");
    // A flock belongs to the open file, not to the process, so this descriptor shuts out the
    // form's own open of the same file although both are in one process.
    const int fd = ::open(qPrintable(recordingPath()), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::vector<bool> timerOn;
    // Stands in for the pause between two attempts at the lock: it notes whether the timer is on,
    // and its false gives the wait up, as the program's leaving would.
    const LockWait::Pause previous = LockWait::setPause([this, &timerOn](std::chrono::milliseconds) {
        timerOn.push_back(m_form->Timer3->enabled());
        return false;
    });
    tick(m_form->Timer3);
    // Put back before timerOn, which the hook refers to, goes out of scope.
    LockWait::setPause(previous);
    ::close(fd);
    // One entry: a single pause, with the timer already off in it.
    EXPECT_EQ(timerOn, std::vector<bool>{false});
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(readRecording(), QByteArray("old\r\n"));
}

TEST_F(Unit1Test, StartsIdleWithEmptyDisplaysAndTheStartupReadPending)
{
    EXPECT_EQ(m_form->Label2->caption(), QString());
    EXPECT_EQ(m_form->Label5->caption(), QString());
    EXPECT_EQ(m_form->Label6->caption(), QString());
    EXPECT_FALSE(m_form->Timer1->enabled());
    EXPECT_FALSE(m_form->Timer2->enabled());
    EXPECT_TRUE(m_form->Timer3->running());
}

TEST_F(Unit1Test, StopWhileIdleChangesNothing)
{
    m_form->Button2->click();
    EXPECT_FALSE(m_form->Timer1->enabled());
    EXPECT_FALSE(m_form->Timer2->enabled());
    EXPECT_EQ(m_form->Label6->caption(), QString());
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(Unit1Test, StartEnablesBothTimersAndWritesTheStartStamp)
{
    m_form->Button1->click();
    EXPECT_TRUE(m_form->Timer1->running());
    EXPECT_TRUE(m_form->Timer2->running());
    // The first group holds the date alone. The time is checked for its form only, as it moves on
    // between the click and the comparison.
    const auto match = defaultStamp.match(m_form->Label6->caption());
    ASSERT_TRUE(match.hasMatch()) << m_form->Label6->caption().toStdString();
    EXPECT_EQ(match.captured(1), todayByDefaults());
    EXPECT_EQ(m_form->Label2->caption(), QString()) << "the clock waits for its first tick";
    EXPECT_FALSE(QFile::exists(recordingPath())) << "the first recording falls due 30 s later";
}

TEST_F(Unit1Test, StartDuringARunOnlyRenewsTheStartStamp)
{
    m_form->Button1->click();
    // Two clicks within one second give the same stamp, so a marker text is needed to see that the
    // second click wrote the label.
    m_form->Label6->setCaption(QStringLiteral("old"));
    m_form->Button1->click();
    EXPECT_TRUE(defaultStamp.match(m_form->Label6->caption()).hasMatch());
    EXPECT_TRUE(m_form->Timer1->running());
    EXPECT_TRUE(m_form->Timer2->running());
}

TEST_F(Unit1Test, StopKeepsTheLabelsAndTheClockStandsStill)
{
    m_form->Button1->click();
    // Gives the clock a text; otherwise the comparison after the stop would be between two empty
    // strings.
    tick(m_form->Timer1);
    const QString clock = m_form->Label2->caption();
    const QString start = m_form->Label6->caption();
    m_form->Button2->click();
    EXPECT_FALSE(m_form->Timer1->enabled());
    EXPECT_FALSE(m_form->Timer2->enabled());
    EXPECT_EQ(m_form->Label2->caption(), clock);
    EXPECT_EQ(m_form->Label6->caption(), start);
}

TEST_F(Unit1Test, ClockTickShowsTheCurrentStamp)
{
    tick(m_form->Timer1);
    const auto match = defaultStamp.match(m_form->Label2->caption());
    ASSERT_TRUE(match.hasMatch()) << m_form->Label2->caption().toStdString();
    EXPECT_EQ(match.captured(1), todayByDefaults());
}

TEST_F(Unit1Test, StartFailsWhenNoTimerIsLeftAndASecondStartRetries)
{
    TestTimerSupply::setTimersAvailable(0);
    m_form->Button1->click();
    // The supply is shared by the tests, so it is opened again before the ASSERT, which may leave
    // the test early.
    TestTimerSupply::setTimersAvailable(-1);
    ASSERT_EQ(m_errors, std::vector<std::string>{"Not enough timers available"});
    EXPECT_FALSE(m_form->Timer1->enabled());
    EXPECT_FALSE(m_form->Timer2->enabled());
    // No stamp either: a start that fails must not look like a run.
    EXPECT_EQ(m_form->Label6->caption(), QString());

    m_form->Button1->click();
    EXPECT_TRUE(m_form->Timer1->running());
    EXPECT_TRUE(m_form->Timer2->running());
}

// One recording tick: the two labels it reads, the exact bytes the file must then hold, and the
// text the red box must show. The last two differ where reading back stops early.
struct RecordingCase {
    const char* name;
    QString startStamp;
    QString clockText;
    QByteArray fileBytes;
    QString shown;
};

class RecordingTickTest : public Unit1Test, public testing::WithParamInterface<RecordingCase> {};

TEST_P(RecordingTickTest, ReplacesTheFileAndShowsTheLineReadBack)
{
    const RecordingCase& row = GetParam();
    // 633 bytes, more than the longest new file in the table (255 + 255 + 2 = 512), so that
    // anything left of the old content would show.
    writeRecording("an older line\r\nand a second one\r\n" + QByteArray(600, 'x'));
    m_form->Label6->setCaption(row.startStamp);
    m_form->Label2->setCaption(row.clockText);
    // Without a run, so the line is made from the labels as set above.
    tick(m_form->Timer2);
    EXPECT_TRUE(m_errors.empty());
    EXPECT_EQ(readRecording(), row.fileBytes);
    EXPECT_EQ(m_form->Label5->caption(), row.shown);
}

const QString start20 = QStringLiteral("12/3/07  9:15:04 pm");
// Reaches the limit of 255 characters. Stamp and space together would be 256, so the space is cut
// off; the clock's text is then added without a cut. With "b" the file gets 256 characters and the
// line end, and the read back shows the first 255.
const QString a255(255, QLatin1Char('a'));

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, RecordingTickTest, testing::Values(
    RecordingCase{"Ordinary", start20, QStringLiteral("12/3/07  9:45:34 pm"),
                  "12/3/07  9:15:04 pm 12/3/07  9:45:34 pm\r\n", start20 + QStringLiteral(" 12/3/07  9:45:34 pm")},
    RecordingCase{"EmptyLabels", QString(), QString(), " \r\n", QStringLiteral(" ")},
    RecordingCase{"StartStampOf255LosesItsSpace", a255, QStringLiteral("b"),
                  a255.toLatin1() + "b\r\n", a255},
    RecordingCase{"LongerThan255IsWrittenWholeAndShownCut", a255, QString(255, QLatin1Char('b')),
                  a255.toLatin1() + QByteArray(255, 'b') + "\r\n", a255},
    RecordingCase{"Around128Bytes", QString(120, QLatin1Char('s')), QString(10, QLatin1Char('c')),
                  QByteArray(120, 's') + ' ' + QByteArray(10, 'c') + "\r\n",
                  QString(120, QLatin1Char('s')) + QLatin1Char(' ') + QString(10, QLatin1Char('c'))},
    RecordingCase{"CarriageReturnInsideALabel", QStringLiteral("start"), QStringLiteral("cl\rock"),
                  "start cl\rock\r\n", QStringLiteral("start cl")},
    RecordingCase{"EndOfFileCharacterInsideALabel", QStringLiteral("st\x1a" "art"), QStringLiteral("clock"),
                  "st\x1a" "art clock\r\n", QStringLiteral("st")},
    RecordingCase{"Utf8Text", QStringLiteral("3.4.07  9:05:07 μ"), QStringLiteral("é"),
                  "3.4.07  9:05:07 \xce\xbc \xc3\xa9\r\n", QStringLiteral("3.4.07  9:05:07 μ é")}),
    [](const testing::TestParamInfo<RecordingCase>& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(Unit1Test, FailedRecordingKeepsTheLastLineAndTheRunGoesOn)
{
    // No write bit for anyone stops root as well.
    writeRecording("kept\r\n");
    ASSERT_EQ(chmod(recordingPath().toLocal8Bit().constData(), 0444), 0);
    // A marker: it must still be there after the failed tick, which shows that the label changes
    // only after a successful recording.
    m_form->Label5->setCaption(QStringLiteral("shown before"));
    m_form->Button1->click();
    tick(m_form->Timer2);
    EXPECT_EQ(m_errors, std::vector<std::string>{"File access denied"});
    EXPECT_EQ(readRecording(), "kept\r\n");
    // The one entry is the recording; hidden files are listed too, so that a leftover under a dot
    // name would count.
    EXPECT_EQ(QDir(m_home.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
    EXPECT_EQ(m_form->Label5->caption(), QStringLiteral("shown before"));
    EXPECT_TRUE(m_form->Timer1->running());
    EXPECT_TRUE(m_form->Timer2->running());
}

TEST_F(Unit1Test, FailedRecordingWithHomeGoneShowsTheMessage)
{
    // HOME changes after the form was built, so the error shows that the path is worked out at the
    // tick and not kept from the start.
    qputenv("HOME", m_home.filePath(QStringLiteral("gone")).toLocal8Bit());
    m_form->Label5->setCaption(QStringLiteral("shown before"));
    tick(m_form->Timer2);
    EXPECT_EQ(m_errors, std::vector<std::string>{"File not found"});
    EXPECT_EQ(m_form->Label5->caption(), QStringLiteral("shown before"));
}

// No file and an empty file are different cases: the first shows the text for no recording, the
// second an empty box.
struct StartupCase {
    const char* name;
    std::optional<QByteArray> fileBytes; // none: no file at all
    QString shown;
};

class StartupReadTest : public Unit1Test, public testing::WithParamInterface<StartupCase> {};

// The first line ends at a carriage return or at the character 0x1a and is cut at 255 characters.
// A line feed alone does not end it: "one\ntwo\nthree\rrest" shows up to "three". Bytes that are
// not valid UTF-8 are taken one by one as characters, so 0xe9 becomes é.
TEST_P(StartupReadTest, ShowsTheFirstLineOrNoRecordingAndNeverAgain)
{
    const StartupCase& row = GetParam();
    if (row.fileBytes)
        writeRecording(*row.fileBytes);
    tick(m_form->Timer3);
    EXPECT_EQ(m_form->Label5->caption(), row.shown);
    EXPECT_FALSE(m_form->Timer3->enabled());
    EXPECT_FALSE(m_form->Timer3->running());
    EXPECT_TRUE(m_errors.empty()) << "the start-up read never shows an error box";
    // "<absent>" is what readRecording gives for a missing file, so the row without a file also
    // proves that none was created.
    EXPECT_EQ(readRecording(), row.fileBytes.value_or("<absent>")) << "it never writes";
}

// Shown where there is no file, and also where the path holds something other than a regular file.
const QString none = QStringLiteral("nessuna registrazione");

// clang-format off
INSTANTIATE_TEST_SUITE_P(FileStates, StartupReadTest, testing::Values(
    StartupCase{"Absent", std::nullopt, none},
    StartupCase{"Empty", QByteArray(), QString()},
    StartupCase{"EmptyFirstLine", "\r\nsecond\r\n", QString()},
    StartupCase{"OneLine", "4/3/07  9:05:07 am 4/3/07  11:05:37 am\r\n",
                QStringLiteral("4/3/07  9:05:07 am 4/3/07  11:05:37 am")},
    StartupCase{"NoLineEnd", "abc", QStringLiteral("abc")},
    StartupCase{"FirstLineOf300", QByteArray(300, 'z') + "\r\n", QString(255, QLatin1Char('z'))},
    StartupCase{"SeveralLines", "first\r\nsecond\r\n", QStringLiteral("first")},
    StartupCase{"EndOfFileCharacter", "be\x1a" "fore\r\n", QStringLiteral("be")},
    StartupCase{"LineFeedsAlone", "one\ntwo\nthree\rrest", QStringLiteral("one\ntwo\nthree")},
    StartupCase{"OlderPlatformBytes", "12/3/07 \xe9t\xe9\r\n", QStringLiteral("12/3/07 été")},
    StartupCase{"OlderPlatformLastByte", "caf\xe9\r\n", QStringLiteral("café")}),
    [](const testing::TestParamInfo<StartupCase>& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(Unit1Test, StartupReadRefusesWhatIsNotARegularFile)
{
    const QByteArray path = recordingPath().toLocal8Bit();
    // Opening a FIFO for reading blocks as long as it has no writer, so a plain open would hang
    // the test here.
    for (const char* kind : {"fifo", "directory"}) {
        SCOPED_TRACE(kind);
        // A new form for each kind, because the start-up tick turns Timer3 off for good.
        m_form = std::make_unique<TForm1>(RegionalSettings::fromKeys({}));
        ASSERT_EQ(std::string(kind) == "fifo" ? mkfifo(path.constData(), 0644) : mkdir(path.constData(), 0755), 0);
        tick(m_form->Timer3);
        EXPECT_EQ(m_form->Label5->caption(), none);
        EXPECT_FALSE(m_form->Timer3->enabled());
        EXPECT_TRUE(m_errors.empty());
        // std::remove deletes a FIFO as well as an empty directory, which frees the path for the
        // next kind.
        ASSERT_EQ(std::remove(path.constData()), 0);
    }
}

TEST_F(Unit1Test, StartupRemovesTheTemporaryOfADeadWriterOnly)
{
    writeRecording("kept\r\n");
    // A live writer holds a lock on its temporary; a dead one's is free.
    const QString fileName = QFileInfo(recordingPath()).fileName();
    const std::string base = fileName.toStdString();
    // Made by the program's own naming, so that the clean-up recognises both files; the two calls
    // must give different names.
    const QString deadOne = QString::fromStdString(TemporaryFiles::name(base, 255));
    const QString liveOne = QString::fromStdString(TemporaryFiles::name(base, 255));
    for (const QString& name : {deadOne, liveOne}) {
        // Closed at the end of each turn, so neither file has a lock yet.
        QFile file(m_home.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFile live(m_home.filePath(liveOne));
    ASSERT_TRUE(live.open(QIODevice::ReadOnly));
    // The lock lasts as long as live stays open, which is past the tick and the checks below.
    ASSERT_EQ(flock(live.handle(), LOCK_EX), 0);
    tick(m_form->Timer3);
    EXPECT_EQ(m_form->Label5->caption(), QStringLiteral("kept"));
    // Of the three files the dead writer's is gone. The list is sorted by name, and the
    // temporary's name comes before the recording's.
    EXPECT_EQ(QDir(m_home.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{liveOne, fileName}));
}

TEST_F(Unit1Test, StartupReadShowsAReadOnlyFile)
{
    writeRecording("kept\r\n");
    // The same mode makes a recording tick fail with "File access denied"; the start-up read needs
    // no right to write.
    ASSERT_EQ(chmod(recordingPath().toLocal8Bit().constData(), 0444), 0);
    tick(m_form->Timer3);
    EXPECT_EQ(m_form->Label5->caption(), QStringLiteral("kept"));
}

}
