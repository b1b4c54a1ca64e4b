// Drives the real voltrun binary on a real X server, from outside, and
// checks what its window shows and how it ends.
#include "XWindow.h"

#include <Unit1.h>

#include <window/TLabel.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {

QString binary() { return qEnvironmentVariable("VOLTRUN_BINARY"); }

// A pipe whose reader has gone, as stderr: each write to it raises SIGPIPE.
void closeStandardError()
{
    int fds[2];
    if (pipe(fds) == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[1]);
    }
}

class Voltrun {
public:
    enum class StandardError { Read, Closed };

    explicit Voltrun(const QString& home, const QString& program = binary(), StandardError standardError = StandardError::Read)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        if (standardError == StandardError::Closed) {
            // Qt warns on stderr at start-up when this is unset.
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            m_process.setChildProcessModifier(closeStandardError);
        }
        m_process.setProcessEnvironment(environment);
        m_process.start(program, {});
        m_process.waitForStarted();
    }

    ~Voltrun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    XWindow window() { return XWindow::find(m_process.processId(), 15000); }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }

    // The exit code, or -1 after a crash or when it did not end in time.
    int waitForExit(int timeoutMs = 10000)
    {
        if (!m_process.waitForFinished(timeoutMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

    QString standardError() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    QString standardOutput() { return QString::fromLocal8Bit(m_process.readAllStandardOutput()); }

private:
    QProcess m_process;
};

// Client-area positions of the main window's controls.
const QPoint avviaButton(100, 76);
const QRect lastRecordingBox(224, 232, 209, 41);

// What Label5 looks like with a given text, drawn by the program's own window.
QImage lastRecordingShowing(const QString& text)
{
    TForm1 form;
    form.Label5->setCaption(text);
    return form.Label5->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool showsAt(const QImage& screen, const QImage& picture, QPoint expected, int slack = 8)
{
    for (int dy = -slack; dy <= slack; ++dy) {
        for (int dx = -slack; dx <= slack; ++dx) {
            const QPoint at = expected + QPoint(dx, dy);
            if (screen.rect().contains(QRect(at, picture.size())) && screen.copy(QRect(at, picture.size())) == picture)
                return true;
        }
    }
    return false;
}

bool waitUntilShown(const XWindow& window, const QString& text, int timeoutMs = 5000)
{
    const QImage expected = lastRecordingShowing(text);
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (showsAt(window.grab(), expected, lastRecordingBox.topLeft()))
            return true;
        QThread::msleep(100);
    }
    return false;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Program, TitledByItsFileNameAndClosingTheWindowEndsWithExitCodeZero)
{
    QTemporaryDir home;
    Voltrun program(home.path());
    const XWindow window = program.window();
    ASSERT_TRUE(window.valid());
    EXPECT_EQ(window.name(), QStringLiteral("voltrun"));
    window.requestClose();
    EXPECT_EQ(program.waitForExit(), 0);
}

TEST(Program, TermInterruptAndHangupEndItLikeAClose)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        QTemporaryDir home;
        Voltrun program(home.path());
        const XWindow window = program.window();
        ASSERT_TRUE(window.valid());
        window.click(avviaButton.x(), avviaButton.y());
        program.signal(number);
        EXPECT_EQ(program.waitForExit(), 0);
        EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("voltrun.txt")))) << "nothing is written on the way out";
    }
}

// With the recording file's directory gone, every read and write fails.
TEST(Program, AClosedStandardErrorEndsNothing)
{
    QTemporaryDir home;
    Voltrun program(home.filePath(QStringLiteral("gone")), binary(), Voltrun::StandardError::Closed);
    const XWindow window = program.window();
    ASSERT_TRUE(window.valid());
    ASSERT_TRUE(waitUntilShown(window, QStringLiteral("nessuna registrazione")));
    window.requestClose();
    EXPECT_EQ(program.waitForExit(), 0);
}

TEST(Program, FailuresPastTheOpenBoxesGoToAClosedStandardErrorAndTheRunGoesOn)
{
    QTemporaryDir home;
    Voltrun probe(home.filePath(QStringLiteral("gone")), qEnvironmentVariable("ERROR_SPILL_PROBE"), Voltrun::StandardError::Closed);
    EXPECT_EQ(probe.waitForExit(20000), 0);
    EXPECT_EQ(probe.standardOutput(), QStringLiteral("12 failed, 8 boxes open\n"));
}

TEST(Program, NoDisplayIsOneClearLineAndExitCode255)
{
    struct Row { const char* name; const char* display; };
    for (const Row& row : {Row{"unset", nullptr}, Row{"no such server", ":4711"}}) {
        SCOPED_TRACE(row.name);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (row.display)
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(row.display));
        else
            environment.remove(QStringLiteral("DISPLAY"));
        process.setProcessEnvironment(environment);
        process.start(binary(), {});
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no crash, no core";
        EXPECT_EQ(process.exitCode(), 255);
        const QStringList lines = QString::fromLocal8Bit(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("voltrun: cannot start: "))) << lines[0].toStdString();
    }
}

TEST(Program, StartupFailureShowsTheFatalErrorBoxAndEndsWithOne)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(qEnvironmentVariable("STARTUP_FAILURE_PROBE"), {});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    const QString shown = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QRegularExpression text(QStringLiteral(
        "^Exception EOutOfResources in\nmodule startup_failure_probe at 0x[0-9a-f]+\\.\nNot enough timers available\\.\n$"));
    EXPECT_TRUE(text.match(shown).hasMatch()) << shown.toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains(shown));
}

// A battery run from start to a power cut, and the start after it.
TEST(BatteryRun, TheLineLeftByAPowerCutIsShownAtTheNextStart)
{
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("voltrun.txt"));
    const QString none = QStringLiteral("nessuna registrazione");

    Voltrun first(home.path());
    Voltrun second(home.path());
    const XWindow window = first.window();
    const XWindow other = second.window();
    ASSERT_TRUE(window.valid() && other.valid());
    ASSERT_TRUE(waitUntilShown(window, none));
    ASSERT_TRUE(waitUntilShown(other, none));

    window.click(avviaButton.x(), avviaButton.y());
    other.click(avviaButton.x(), avviaButton.y());
    QThread::msleep(31500);

    const QByteArray line = fileBytes(path);
    const QString today = QDate::currentDate().toString(QStringLiteral("M/d/yy"));
    const QString stamp = QStringLiteral(R"((\d{1,2}/\d{1,2}/\d\d)  \d{1,2}:\d\d:\d\d [ap]m)");
    const auto match = QRegularExpression(QStringLiteral("^%1 %1\r\n$").arg(stamp)).match(QString::fromLatin1(line));
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    EXPECT_EQ(match.captured(1), today);
    EXPECT_EQ(match.captured(2), today);
    const QString recorded = QString::fromLatin1(line.chopped(2));
    EXPECT_TRUE(waitUntilShown(window, recorded) || waitUntilShown(other, recorded));

    first.signal(SIGKILL);
    second.signal(SIGKILL);
    first.waitForExit();
    second.waitForExit();
    const QByteArray left = fileBytes(path);

    Voltrun again(home.path());
    const XWindow restarted = again.window();
    ASSERT_TRUE(restarted.valid());
    EXPECT_TRUE(waitUntilShown(restarted, QString::fromLatin1(left.chopped(2))));
    EXPECT_EQ(fileBytes(path), left) << "the start-up read leaves the file as it was";
    restarted.requestClose();
    EXPECT_EQ(again.waitForExit(), 0);
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
