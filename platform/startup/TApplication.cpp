#include "TApplication.h"

#include <window/Dispatch.h>
#include "FontWarmup.h"
#include "NoDisplayReason.h"
#include <window/PictureFile.h>
#include "PlatformChoice.h"
#include "StandardErrorBox.h"
#include "StopSignals.h"
#include "Utf8Locale.h"
#include "WindowCaption.h"

#include <platform/Exception.h>
#include <platform/StandardError.h>

#include <recording/ApplicationTitle.h>

#include <QApplication>
#include <QMessageBox>
#include <QPixmapCache>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

QString& titleStore()
{
    static QString title;
    return title;
}

QString programPath()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return QStringLiteral("voltrun");
    return QString::fromLocal8Bit(path, length);
}

QString moduleName()
{
    const QString path = programPath();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Qt aborts, dumping core, when its platform plugin finds no display. Say
// so plainly instead and end as a task the system refused to start.
bool displayNamed()
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    platform = platform.left(platform.indexOf(':'));
    if (platform.isEmpty())
        return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
    if (platform == "xcb")
        return !qgetenv("DISPLAY").isEmpty();
    if (platform.startsWith("wayland"))
        return !qgetenv("WAYLAND_DISPLAY").isEmpty();
    return true;
}

[[noreturn]] void refuseStart(const QString& why)
{
    StandardError::writeLine((QStringLiteral("cannot start: ") + why).toStdString());
    _exit(TApplication::exitNoDisplay);
}

void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg)
        refuseStart(NoDisplayReason::text());
    // The platform plugin's own complaints are replaced by the line above.
    if (context.category && QByteArray(context.category).startsWith("qt.qpa"))
        return;
    StandardError::writeLine(message.toStdString());
}

char fallbackName[] = "voltrun";

// The program takes no arguments; these two answer as a Debian user
// expects, before any display is needed, and any other is ignored.
void answerOptions(int argc, char** argv, const ProgramIdentity& identity)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help")
            std::puts(qUtf8Printable(identity.usageLine));
        else if (option == "--version")
            std::puts(qUtf8Printable(identity.versionLine));
        else
            continue;
        std::exit(0);
    }
}

}

TApplication::TApplication(int& argc, char** argv, const ProgramIdentity& identity, ApplicationHooks hooks)
    : m_argv{argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr}
    , m_hooks(std::move(hooks))
{
    StopSignals::install();
    // A closed stderr must not end a run: a write to it then fails, unseen.
    std::signal(SIGPIPE, SIG_IGN);
    answerOptions(argc, argv, identity);
    PlatformChoice::apply();
    if (!displayNamed())
        refuseStart(QStringLiteral("no display (DISPLAY is not set)"));
    // Shared-memory image completion events wake the process on every
    // repaint; plain requests cost nothing measurable for this window.
    if (qgetenv("QT_XCB_NO_MITSHM").isEmpty())
        qputenv("QT_XCB_NO_MITSHM", "1");

    setTitle(QString::fromStdString(ApplicationTitle::fromProgramPath(programPath().toStdString())));

    if (m_hooks.beforeApplicationObject)
        m_hooks.beforeApplicationObject();
    Utf8Locale::apply();
    const QtMessageHandler previous = qInstallMessageHandler(startupMessages);
    {
        const FontWarmup fonts;
        // Qt's own options (-reverse, -geometry, -qwindowtitle...) would
        // change the window, so Qt sees the program's name alone.
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    qInstallMessageHandler(previous);
    // The pixmap cache's flush timer would wake an idle window 30 s after
    // its first paint; what it would hold is cheap to draw again.
    QPixmapCache::setCacheLimit(0);

    QGuiApplication::setApplicationName(title());
    QGuiApplication::setDesktopFileName(identity.desktopFileName);
    QApplication::setWindowIcon(PictureFile::read(identity.iconResource));
    Dispatch::setExceptionSink([](const std::exception& error) { StandardErrorBox::show(error, title()); });
    StopSignals::endLoopOf(m_app.get());
}

TApplication::~TApplication() { delete m_mainForm; }

void TApplication::createMainForm(const std::function<QWidget*()>& create)
{
    try {
        m_mainForm = create();
        WindowCaption::set(m_mainForm, title());
        // What stands for the minimized program.
        m_mainForm->setWindowIconText(title());
    } catch (const std::exception& error) {
        m_mainForm = nullptr;
        showFatalError(error);
        m_exitCode = exitStartupFailure;
    }
}

int TApplication::run()
{
    if (!m_mainForm)
        return m_exitCode;
    m_mainForm->setAttribute(Qt::WA_QuitOnClose);
    m_mainForm->showNormal();
    m_mainForm->activateWindow();
    const int code = QApplication::exec();
    delete m_mainForm;
    m_mainForm = nullptr;
    return code;
}

QString TApplication::title() { return titleStore(); }

void TApplication::setTitle(const QString& title) { titleStore() = title; }

QString TApplication::fatalErrorText(const std::exception& error, const QString& module)
{
    const auto* raised = dynamic_cast<const Exception*>(&error);
    const QString className = QString::fromLatin1(raised ? raised->className() : "Exception");
    const void* address = raised ? raised->address() : nullptr;
    const QString message = QString::fromUtf8(error.what());
    const bool addStop = !message.isEmpty() && !message.endsWith(QLatin1Char('.'));
    return QStringLiteral("Exception %1 in\nmodule %2 at %3.\n%4%5\n")
        .arg(className, module,
             QStringLiteral("0x%1").arg(quintptr(address), QT_POINTER_SIZE * 2, 16, QLatin1Char('0')), message,
             addStop ? QStringLiteral(".") : QString());
}

void TApplication::showFatalError(const std::exception& error)
{
    const QString text = fatalErrorText(error, moduleName());
    StandardError::writeLine(text.chopped(1).toStdString());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"), text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}
