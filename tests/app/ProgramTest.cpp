// Drives the real voltrun binary on a real X server, from outside, and
// checks what its window shows and how it ends.
#include "Form1Facts.h"
#include "Form1Places.h"
#include "ProgramProcess.h"
#include "SlowRenames.h"
#include "XWindow.h"

#include <app/Unit1.h>

#include <recording/Stamp.h>
#include <clocks/SystemClock.h>
#include <window/TLabel.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

// Outside the unnamed namespace on purpose: QSize is a global type, and GoogleTest finds its
// printer by looking in the type's own namespace.
void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << "x" << size.height(); }

namespace {

QString binary() { return ProgramProcess::voltrunBinary(); }

// Client-area positions of the main window's controls.
QPoint avviaButton() { return placeOf(QStringLiteral("Button1")).center(); }
QRect helpText() { return placeOf(QStringLiteral("Memo1")); }
QRect lastRecordingBox() { return placeOf(QStringLiteral("Label5")); }

// What a label looks like with a given text, drawn by the program's own window.
QImage labelShowing(TLabel* TForm1::*label, const QString& text)
{
    // The form lives in the test's process and is never shown; grabbing the label renders it all
    // the same. The fixed RGB32 format matters because the picture is later compared with part of
    // a screen grab, pixel by pixel.
    TForm1 form(RegionalSettings::fromKeys({}));
    (form.*label)->setCaption(text);
    return (form.*label)->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage lastRecordingShowing(const QString& text) { return labelShowing(&TForm1::Label5, text); }

// Looks for an exact copy of the picture near the expected corner. A slack of 8 tries 17 by 17
// places, 289 in all, which allows for a small shift in layout but for no difference in a pixel.
bool showsAt(const QImage& screen, const QImage& picture, QPoint expected, int slack = 8)
{
    for (int dy = -slack; dy <= slack; ++dy) {
        for (int dx = -slack; dx <= slack; ++dx) {
            const QPoint at = expected + QPoint(dx, dy);
            // The bounds are checked first, because copying a rectangle that reaches outside an
            // image fills the rest with made-up pixels.
            if (screen.rect().contains(QRect(at, picture.size())) && screen.copy(QRect(at, picture.size())) == picture)
                return true;
        }
    }
    return false;
}

bool waitUntilShown(const XWindow& window, const QString& text, int timeoutMs = 5000)
{
    const QImage expected = lastRecordingShowing(text);
    // Counts the sleeps alone: 5000 ms means 50 looks, and the time each grab and search takes
    // comes on top.
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        if (showsAt(window.grab(), expected, lastRecordingBox().topLeft()))
            return true;
        QThread::msleep(100);
    }
    return false;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads like an empty one, so callers must check the content and
    // not take an empty result for success.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A whole recording line in the C locale, the date of each stamp captured.
QRegularExpression recordingLine()
{
    const QString stamp = QStringLiteral(R"((\d{1,2}/\d{1,2}/\d\d)  \d{1,2}:\d\d:\d\d [ap]m)");
    // The stamp is put in twice, so its one group becomes captures 1 and 2, the dates of start and
    // end. A line such as "3/7/25  9:05:00 am 3/7/25  9:05:30 am" with its line ending matches; a
    // second line after it does not.
    return QRegularExpression(QStringLiteral("^%1 %1\r\n$").arg(stamp));
}

TEST(Program, TitledByItsFileNameAndClosingTheWindowEndsWithExitCodeZero)
{
    struct Row {
        const char* file;
        const char* title;
    };
    // The title is what stands before the dot of the file name; in the second row the name begins
    // with its dot, so the title is empty.
    for (const Row& row : {Row{"voltrun", "voltrun"}, Row{".hidden", ""}}) {
        SCOPED_TRACE(row.file);
        QTemporaryDir home;
        const QString program = home.filePath(QLatin1String(row.file));
        // The copy keeps the permissions of the original, so it can be started under its new name.
        ASSERT_TRUE(QFile::copy(binary(), program));
        ProgramProcess voltrun(home.path(), program);
        const XWindow window = voltrun.window();
        ASSERT_TRUE(window.valid());
        EXPECT_EQ(window.textProperty("_NET_WM_NAME"), QLatin1String(row.title));
        EXPECT_EQ(window.textProperty("WM_NAME"), QLatin1String(row.title));
        window.requestClose();
        EXPECT_EQ(voltrun.waitForExit(), 0);
    }
}

// What the window shows once the start-up read is done, the help text
// (where the caret blinks) left out.
QImage settledLook(const XWindow& window)
{
    // A null image says that the text never came. The caller asserts that its reference is not
    // null, so a later null cannot pass as equal to it.
    if (!waitUntilShown(window, QStringLiteral("nessuna registrazione")))
        return {};
    QImage look = window.grab();
    QPainter(&look).fillRect(helpText(), Qt::black);
    return look;
}

TEST(Program, QtsOwnOptionsAndStrayArgumentsChangeNothing)
{
    QTemporaryDir home;
    ProgramProcess plain(home.path());
    const XWindow plainWindow = plain.window();
    ASSERT_TRUE(plainWindow.valid());
    const QImage expected = settledLook(plainWindow);
    ASSERT_FALSE(expected.isNull());

    // Qt itself knows the first four options, and they would change title, layout direction, size
    // and style if they reached it; the last row is unknown to Qt.
    const QList<QStringList> rows = {{"-qwindowtitle", "XYZ"},
                                     {"-reverse"},
                                     {"-geometry", "200x100+0+0"},
                                     {"-style", "Windows"},
                                     {"--stray", "argument"}};
    for (const QStringList& arguments : rows) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        ProgramProcess voltrun(home.path(), binary(), arguments);
        const XWindow window = voltrun.window();
        ASSERT_TRUE(window.valid());
        EXPECT_EQ(window.name(), QStringLiteral("voltrun"));
        // The plain window stays open through all rows, so each is measured against a living
        // window on the same server.
        EXPECT_EQ(window.geometry(), plainWindow.geometry());
        EXPECT_TRUE(settledLook(window) == expected) << "looks as without arguments";
    }
}

TEST(Program, TermInterruptAndHangupEndItLikeAClose)
{
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        QTemporaryDir home;
        ProgramProcess program(home.path());
        const XWindow window = program.window();
        ASSERT_TRUE(window.valid());
        window.click(avviaButton().x(), avviaButton().y());
        // Sent right after Avvia, long before the first recording is due, so a file found
        // afterwards could come only from the way out.
        program.signal(number);
        EXPECT_EQ(program.waitForExit(), 0);
        EXPECT_FALSE(QFile::exists(Form1Facts::recordingFileIn(home.path()))) << "nothing is written on the way out";
    }
}

// With the recording file's directory gone, every read and write fails.
TEST(Program, AClosedStandardErrorEndsNothing)
{
    QTemporaryDir home;
    ProgramProcess program(home.filePath(QStringLiteral("gone")), binary(), {}, ProgramProcess::StandardError::Closed);
    const XWindow window = program.window();
    ASSERT_TRUE(window.valid());
    // A failed read shows the same text as a missing recording; waiting for it makes sure the
    // failure has happened before the close.
    ASSERT_TRUE(waitUntilShown(window, QStringLiteral("nessuna registrazione")));
    window.requestClose();
    EXPECT_EQ(program.waitForExit(), 0);
}

TEST(Program, FailuresPastTheOpenBoxesGoToAClosedStandardErrorAndTheRunGoesOn)
{
    // A home below a regular file, which nothing can create: fontconfig,
    // finding a stale cache, makes $HOME/.cache, and a home that is merely
    // gone would be there again for the writes.
    QTemporaryDir scratch;
    QFile file(scratch.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ProgramProcess probe(scratch.filePath(QStringLiteral("file/home")), qEnvironmentVariable("ERROR_SPILL_PROBE"), {},
                         ProgramProcess::StandardError::Closed);
    // Longer than the 10 s after which the probe gives up by itself, so its own message and exit
    // code 1 are seen rather than a timeout.
    EXPECT_EQ(probe.waitForExit(20000), 0);
    // The probe stops at the limit of open boxes plus 4, hence 12 with a limit of 8. It passes the
    // first 11 failures on to be shown: 8 get a box and 3 are left over for the closed stream. The
    // 12th prints this line.
    EXPECT_EQ(probe.standardOutput(), QStringLiteral("12 failed, 8 boxes open\n"));
}

// --help and --version need no display; without one, anything else is refused.
TEST(Program, WithoutADisplayOneLineSaysWhatHappened)
{
    struct Row {
        const char* name;
        // Null takes DISPLAY out of the environment; a value replaces it.
        const char* display;
        QStringList arguments;
        int exitCode;
        bool onStandardOutput;
        QString start;
    };
    const QString refused = QStringLiteral("voltrun: cannot start: ");
    const Row rows[] = {
        {"unset", nullptr, {}, 255, false, refused},
        {"no such server", ":4711", {}, 255, false, refused},
        {"help", nullptr, {"--help"}, 0, true, QStringLiteral("Usage: voltrun [--help | --version]: ")},
        {"version", nullptr, {"--stray", "--version"}, 0, true, QStringLiteral("voltrun 2.0.0")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home;
        // The Wayland and platform variables go as well, or the program could still find a display
        // or be told to use a given platform.
        ProgramProcess process(home.path(), binary(), row.arguments, [&row](QProcessEnvironment& environment) {
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            if (row.display)
                environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(row.display));
            else
                environment.remove(QStringLiteral("DISPLAY"));
        });
        EXPECT_EQ(process.waitForExit(), row.exitCode) << "no crash, no core";
        const QString output = process.standardOutput();
        const QString errors = process.standardError();
        // The stream that is not expected to speak must stay empty, so a refusal never lands on
        // stdout and help never on stderr.
        EXPECT_TRUE((row.onStandardOutput ? errors : output).isEmpty());
        const QStringList lines = (row.onStandardOutput ? output : errors).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Empty parts are skipped, so the closing newline does not count as a second line.
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(lines[0].startsWith(row.start)) << lines[0].toStdString();
    }
}

// A Wayland session whose Qt lacks the Wayland plugin falls back to X;
// without X the line names the package that is missing. A copy of the
// program beside a qt.conf sees a plugin directory of X alone.
TEST(Program, WithoutTheWaylandPluginSaysWhichPackage)
{
    QTemporaryDir scratch;
    const QString systemPlatforms = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    const QString platforms = scratch.filePath(QStringLiteral("plugins/platforms"));
    ASSERT_TRUE(QDir().mkpath(platforms));
    // Only the xcb plugin is linked in, so this directory offers no Wayland whatever the system
    // has.
    ASSERT_TRUE(
        QFile::link(systemPlatforms + QStringLiteral("/libqxcb.so"), platforms + QStringLiteral("/libqxcb.so")));
    const QString copy = scratch.filePath(QStringLiteral("voltrun"));
    ASSERT_TRUE(QFile::copy(binary(), copy));
    QFile conf(scratch.filePath(QStringLiteral("qt.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[Paths]\nPlugins=" + scratch.filePath(QStringLiteral("plugins")).toUtf8() + "\n");
    // Closed before any process starts, so the text is out of the buffer and in the file when Qt
    // looks for it.
    conf.close();

    struct Row {
        const char* name;
        QString program;
        bool namesPackage;
    };
    // The second row depends on the machine: with a Wayland plugin installed the failure is a
    // missing compositor, and no package may be named; without one the package must be.
    const bool installed = !QDir(systemPlatforms).entryList({QStringLiteral("libqwayland*.so")}).isEmpty();
    const Row rows[] = {
        {"plugin missing", copy, true},
        {"the system's plugins", binary(), !installed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProgramProcess process(scratch.path(), row.program, {}, [&scratch](QProcessEnvironment& environment) {
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            // Either plugin variable would add directories beside the one from qt.conf and could
            // bring the Wayland plugin back.
            environment.remove(QStringLiteral("QT_PLUGIN_PATH"));
            environment.remove(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"));
            // A socket name looked up in the scratch runtime directory, where nothing has created
            // it, so the connection fails even on a desktop that runs Wayland.
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-voltrun-none"));
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.path());
        });
        EXPECT_EQ(process.waitForExit(), 255) << "no crash, no core";
        const QString errors = process.standardError();
        // The last line: Qt's Wayland plugin, where there is one, says first that it found no compositor.
        const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // For an empty list the index is -1 and value() gives an empty string, so the check fails
        // with a message instead of reading out of range.
        const QString line = lines.value(lines.size() - 1);
        EXPECT_TRUE(line.startsWith(QStringLiteral("voltrun: cannot start: "))) << errors.toStdString();
        EXPECT_EQ(line.contains(QStringLiteral("(package qt6-wayland)")), row.namesPackage) << errors.toStdString();
    }
}

TEST(Program, StartupFailureShowsTheFatalErrorBoxAndEndsWithOne)
{
    QTemporaryDir home;
    ProgramProcess process(home.path(), qEnvironmentVariable("STARTUP_FAILURE_PROBE"), {},
                           [](QProcessEnvironment& environment) {
                               // No X server is needed for this box; the probe reports what it
                               // showed on stdout.
                               environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
                           });
    EXPECT_EQ(process.waitForExit(20000), 1);
    const QString shown = process.standardOutput();
    // The address differs from run to run and is matched by form alone; the rest must be exact,
    // line breaks included.
    const QRegularExpression text(QStringLiteral("^Exception EOutOfResources in\nmodule startup_failure_probe at "
                                                 "0x[0-9a-f]+\\.\nNot enough timers available\\.\n$"));
    EXPECT_TRUE(text.match(shown).hasMatch()) << shown.toStdString();
    // What the box showed must also stand on stderr, word for word.
    EXPECT_TRUE(process.standardError().contains(shown));
}

// The shared objects a process has mapped, waited for until one whose
// name holds part appears.
bool mapsWithin(qint64 pid, const QString& part, int timeoutMs)
{
    // The bound is inclusive, so a timeout of 0 still takes one look; the check for the other
    // plugin relies on that. The file is opened anew each time, since the mappings grow as the
    // program loads.
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        if (maps.open(QIODevice::ReadOnly) && QString::fromLatin1(maps.readAll()).contains(part))
            return true;
        QThread::msleep(100);
    }
    return false;
}

// On a Wayland session with XWayland (tests/app/with_weston.sh) the
// program starts on xcb by itself, since Qt's Wayland plugin would wake
// it eight times a second; asked for, it starts on Wayland.
TEST(Wayland, WithXWaylandTheProgramStartsOnXcbUnlessAskedForWayland)
{
    ASSERT_FALSE(qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty()) << "runs under with_weston.sh";
    struct Row {
        const char* name;
        const char* asked;
        bool onX;
    };
    for (const Row& row : {Row{"by itself", nullptr, true}, Row{"QT_QPA_PLATFORM=wayland", "wayland", false}}) {
        SCOPED_TRACE(row.name);
        QTemporaryDir home;
        ProgramProcess program(home.path(), binary(), {}, [&row](QProcessEnvironment& environment) {
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
            if (row.asked)
                environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(row.asked));
        });
        const QString plugin = row.onX ? QStringLiteral("libqxcb.so") : QStringLiteral("libqwayland-generic.so");
        // For the X row the shorter name covers each Wayland platform plugin, not just the generic
        // one.
        const QString other = row.onX ? QStringLiteral("libqwayland") : QStringLiteral("libqxcb.so");
        // Comes before the check for the other plugin: until one platform has been loaded, finding
        // the other absent would prove nothing.
        ASSERT_TRUE(mapsWithin(program.processId(), plugin, 15000)) << "on " << plugin.toStdString();
        // On Wayland no X window is expected, so this wait runs to its end; hence 2 s there and 15
        // s on X.
        EXPECT_EQ(program.window(row.onX ? 15000 : 2000).valid(), row.onX) << "its window on XWayland";
        EXPECT_FALSE(mapsWithin(program.processId(), other, 0)) << other.toStdString();
        program.signal(SIGTERM);
        EXPECT_EQ(program.waitForExit(), 0);
    }
}

// openbox on the test's X server, for as long as the object lives; its
// configuration is openbox's own unless one is given.
class Openbox {
public:
    explicit Openbox(const QByteArray& configuration = {})
    {
        if (!configuration.isEmpty()) {
            // The directory given as XDG_CONFIG_HOME is the scratch home itself, so openbox finds
            // the file at openbox/rc.xml below it.
            QDir(m_home.path()).mkpath(QStringLiteral("openbox"));
            QFile rc(m_home.filePath(QStringLiteral("openbox/rc.xml")));
            // A constructor cannot use the ASSERT macros, which return from the function; the
            // failure is noted and openbox is started all the same.
            if (!rc.open(QIODevice::WriteOnly) || rc.write(configuration) != configuration.size())
                ADD_FAILURE() << "no openbox configuration";
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With home and configuration directory in scratch, the settings of whoever runs the test
        // have no say.
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        m_process.waitForStarted();
        // A window mapped while openbox is still starting may stay unmanaged.
        for (int waited = 0; !XWindow::windowManagerRunning() && waited < 10000; waited += 50)
            QThread::msleep(50);
    }
    ~Openbox()
    {
        // Asks first and kills after 5 s, so that the next test does not start with this window
        // manager still holding the screen.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

private:
    // Declared before the process, so the directory outlives it.
    QTemporaryDir m_home;
    QProcess m_process;
};

// Left, right, top and bottom, as the window manager puts them on the window.
QList<quint32> frameExtents(const XWindow& window)
{
    // The property is an array of 32-bit numbers: 16 bytes give four, and none yet gives an empty
    // list. They are copied out because the byte array promises no alignment for them.
    const QByteArray bytes = window.property("_NET_FRAME_EXTENTS");
    QList<quint32> extents(bytes.size() / 4);
    std::memcpy(extents.data(), bytes.constData(), size_t(extents.size()) * 4);
    return extents;
}

// The same, once the window manager has framed the window, waited for.
QList<quint32> frameExtentsOnceFramed(const XWindow& window)
{
    // Gives up after 10 s and returns what there is, so callers must check for four values before
    // indexing.
    for (int waited = 0; frameExtents(window).size() != 4 && waited < 10000; waited += 50)
        QThread::msleep(50);
    return frameExtents(window);
}

QSize clientSizeAfter(const XWindow& window, int milliseconds)
{
    // The window manager resizes in its own time after a request, and a size that stays the same
    // gives no event to wait for; hence a fixed pause.
    QThread::msleep(milliseconds);
    return window.geometry().size();
}

TEST(WindowManager, RestoreAfterMaximizeGivesBackTheFirstSizeAndTheIconIsNamed)
{
    Openbox windowManager;
    QTemporaryDir home;
    ProgramProcess program(home.path());
    const XWindow window = program.window();
    ASSERT_TRUE(window.valid());
    const QList<quint32> frame = frameExtentsOnceFramed(window);
    ASSERT_EQ(frame.size(), 4) << "openbox framed the window";

    const QSize first = clientSizeAfter(window, 1000);
    // The frame counts towards the designed size: with borders of 1 left and right, 20 on top and
    // 5 below, the client area must be 454 by 294.
    EXPECT_EQ(first + QSize(int(frame[0] + frame[1]), int(frame[2] + frame[3])), QSize(456, 319))
        << "the outer size is the designed one";
    // Repeated, and each time compared with the very first size, so that a restore that gains or
    // loses a few pixels shows up.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        window.setMaximized(true);
        EXPECT_GT(clientSizeAfter(window, 1000).width(), first.width()) << "maximized";
        window.setMaximized(false);
        EXPECT_EQ(clientSizeAfter(window, 1000), first);
    }
    EXPECT_EQ(window.textProperty("_NET_WM_ICON_NAME"), QStringLiteral("voltrun"));
}

// A window that the window manager maps maximized is left so: fitting the
// outer size to the frame would restore it.
TEST(WindowManager, AWindowMappedMaximizedStaysMaximized)
{
    Openbox windowManager(R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications><application class="*"><maximized>yes</maximized></application></applications>
</openbox_config>
)");
    QTemporaryDir home;
    ProgramProcess program(home.path());
    const XWindow window = program.window();
    ASSERT_TRUE(window.valid());
    ASSERT_EQ(frameExtentsOnceFramed(window).size(), 4) << "openbox framed the window";
    const QSize screen = XWindow::root().geometry().size();
    const QSize shown = clientSizeAfter(window, 1000);
    EXPECT_EQ(shown.width(), screen.width()) << "maximized across the screen";
    // Only a lower bound, as the title bar takes a part of the screen's height that depends on the
    // theme.
    EXPECT_GT(shown.height(), 319) << "taller than the designed window";
}

// A battery run from start to a power cut, and the start after it.
TEST(BatteryRun, TheLineLeftByAPowerCutIsShownAtTheNextStart)
{
    QTemporaryDir home;
    const QString path = Form1Facts::recordingFileIn(home.path());
    const QString none = QStringLiteral("nessuna registrazione");

    // Two programs share one home, and so one recording file, and both record into it.
    ProgramProcess first(home.path());
    ProgramProcess second(home.path());
    const XWindow window = first.window();
    const XWindow other = second.window();
    ASSERT_TRUE(window.valid() && other.valid());
    ASSERT_TRUE(waitUntilShown(window, none));
    ASSERT_TRUE(waitUntilShown(other, none));

    window.click(avviaButton().x(), avviaButton().y());
    other.click(avviaButton().x(), avviaButton().y());
    // The first recording lands within a second after the interval.
    QThread::msleep(Form1Facts::recordingIntervalMs() + 1500);

    const QByteArray line = fileBytes(path);
    const QString today = QDate::currentDate().toString(QStringLiteral("M/d/yy"));
    // The pattern spans the whole file: two lines, or one line torn by the other writer, would not
    // match.
    const auto match = recordingLine().match(QString::fromLatin1(line));
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    EXPECT_EQ(match.captured(1), today);
    EXPECT_EQ(match.captured(2), today);
    // Drops the line ending of two characters, which the label does not show.
    const QString recorded = QString::fromLatin1(line.chopped(2));
    // The file holds the line of whichever program wrote last, so it is enough that one of the
    // windows shows it.
    EXPECT_TRUE(waitUntilShown(window, recorded) || waitUntilShown(other, recorded));

    // SIGKILL cannot be caught, so nothing is flushed or tidied up, which is what a power cut
    // means for a process.
    first.signal(SIGKILL);
    second.signal(SIGKILL);
    first.waitForExit();
    second.waitForExit();
    // Read again once both are dead: a further tick may have replaced the line since the first
    // read, and this is what the next start must find.
    const QByteArray left = fileBytes(path);

    ProgramProcess again(home.path());
    const XWindow restarted = again.window();
    ASSERT_TRUE(restarted.valid());
    EXPECT_TRUE(waitUntilShown(restarted, QString::fromLatin1(left.chopped(2))));
    EXPECT_EQ(fileBytes(path), left) << "the start-up read leaves the file as it was";
    restarted.requestClose();
    EXPECT_EQ(again.waitForExit(), 0);
}

// Waits until the file is opened, by a tick, up to timeoutMs.
bool waitForOpen(int watch, int timeoutMs)
{
    // One descriptor, so 1 means an event; a timeout gives 0 and an error -1, and both count as
    // not opened. The event itself is left unread.
    pollfd ready{watch, POLLIN, 0};
    return poll(&ready, 1, timeoutMs) == 1;
}

// A backup reading the file under a shared lock, for longer than any tick
// would wait: a tick that writes in place (the file has two names) waits
// for it, but the window answers meanwhile. Its clock shows the current
// second, and SIGTERM ends it at once.
TEST(BatteryRun, TheWindowAnswersWhileATickWaitsForAnotherProgramsLock)
{
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("voltrun.txt"));
    const QByteArray old = "old line\r\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    ASSERT_EQ(link(qPrintable(path), qPrintable(home.filePath(QStringLiteral("voltrun.lnk")))), 0);
    // Close-on-exec matters here: the lock belongs to the open file, and a child that inherited
    // the descriptor would keep it held.
    const int backup = ::open(qPrintable(path), O_RDONLY | O_CLOEXEC);
    // A shared lock lets other shared holders in but makes an exclusive one wait, and it stays
    // until the descriptor is closed at the end.
    ASSERT_EQ(flock(backup, LOCK_SH), 0);

    ProgramProcess program(home.path());
    const XWindow window = program.window();
    ASSERT_TRUE(window.valid());
    ASSERT_TRUE(waitUntilShown(window, QStringLiteral("old line")));
    // Watched only after the start-up read has been shown, or the opening for that read would pass
    // for a tick.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(watch, qPrintable(path), IN_OPEN), 0);
    window.click(avviaButton().x(), avviaButton().y());
    ASSERT_TRUE(waitForOpen(watch, 40000)) << "no tick";

    const RegionalSettings settings = RegionalSettings::fromKeys({});
    int current = 0;
    for (int sample = 0; sample < 5; ++sample) {
        QThread::msleep(100);
        const std::string before = Stamp::take(SystemClock::now(), settings);
        const QImage screen = window.grab();
        // Where the second turned between the two stamps, the grab may show either, so the sample
        // is dropped instead of counted as a miss.
        if (Stamp::take(SystemClock::now(), settings) != before)
            continue;
        const QImage clock = labelShowing(&TForm1::Label2, QString::fromStdString(before));
        current += showsAt(screen, clock, placeOf(QStringLiteral("Label2")).topLeft());
    }
    // One hit in five is enough: a clock may lag a moment behind, but one that stood still since
    // the tick began would miss them.
    EXPECT_GT(current, 0) << "the clock stood still while the tick waited";

    QElapsedTimer answered;
    answered.start();
    // The lock is still held here, so an exit that waited for the tick could not come in time.
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_LT(answered.elapsed(), 300) << "ms to answer SIGTERM";
    ::close(watch);
    ::close(backup);
    // The tick that waited must not have touched the file, neither emptied it nor written a part.
    EXPECT_EQ(fileBytes(path), old);
}

// Waits until a name that begins with prefix appears in the directory
// that watch watches, up to timeoutMs.
bool waitForName(int watch, const QByteArray& prefix, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Aligned for the event header, since the bytes are read through a pointer to it.
    alignas(inotify_event) char events[4096];
    // The time left is worked out anew after each batch, so a stream of unrelated names cannot
    // stretch the wait beyond timeoutMs.
    for (qint64 left = timeoutMs; left > 0; left = timeoutMs - clock.elapsed()) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, int(left)) != 1)
            return false;
        const ssize_t size = ::read(watch, events, sizeof events);
        // One read may bring several events. After a failed read size is -1 and the loop is
        // skipped.
        for (ssize_t at = 0; at < size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // A length of 0 means that the event carries no name; otherwise the name ends at its
            // first null byte, and padding may follow.
            if (event->len > 0 && QByteArray(event->name).startsWith(prefix))
                return true;
            // The length counts the padding: a header of 16 bytes and a length of 32 put the next
            // event 48 bytes on.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return false;
}

// Logout's SIGTERM while a tick replaces the file: the tick ends first, so
// the file holds the new line, whole, and no temporary is left beside it.
TEST(BatteryRun, ASignalDuringATickLetsTheTickEndFirst)
{
    QTemporaryDir home;
    const QString path = Form1Facts::recordingFileIn(home.path());
    const QByteArray old = "old line\r\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    SlowRenames program(home.path(), std::chrono::milliseconds(200));
    const XWindow window = program.window();
    ASSERT_TRUE(window.valid()) << "no window under strace: " << program.standardError().toStdString();
    ASSERT_TRUE(waitUntilShown(window, QStringLiteral("old line")));
    const int watch = inotify_init1(IN_CLOEXEC);
    // Creation is watched, not opening: the temporary appears before it takes the file's place, so
    // the signal can be sent in between.
    ASSERT_GE(inotify_add_watch(watch, qPrintable(home.path()), IN_CREATE), 0);
    window.click(avviaButton().x(), avviaButton().y());
    // For a file voltrun.txt this is ".voltrun.txt."; whatever follows the last dot may vary.
    const QByteArray temporary = "." + QFileInfo(path).fileName().toUtf8() + ".";
    // Twice the interval leaves room for a tick that comes late.
    ASSERT_TRUE(waitForName(watch, temporary, 2 * Form1Facts::recordingIntervalMs())) << "no tick";
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExit(), 0);
    ::close(watch);

    const QByteArray line = fileBytes(path);
    // Either outcome of a broken tick fails here: the old line has no stamps, and a part of the
    // new one lacks its end.
    EXPECT_TRUE(recordingLine().match(QString::fromLatin1(line)).hasMatch()) << "the file holds " << line.toStdString();
    // The names begin with a dot, so without the Hidden filter the list would be empty whatever
    // was left.
    const QStringList beside =
        QDir(home.path()).entryList({QString::fromUtf8(temporary) + u'*'}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(beside.isEmpty()) << "left beside it: " << beside.join(u' ').toStdString();
}

}

int main(int argc, char** argv)
{
    // Set before the application is built, which is when Qt picks its platform.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Needed for the whole run, since the tests build widgets in this process to draw the pictures
    // they look for.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
