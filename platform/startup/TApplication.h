#pragma once

#include "ApplicationHooks.h"
#include "ProgramIdentity.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QApplication;
class QWidget;

// The application object: it starts the platform (display, title, icon),
// sends the exceptions that leave handlers to the error box, owns the main
// window, runs the event loop and ends the process with the right exit code.
class TApplication {
public:
    static constexpr int exitNoDisplay = 255;
    static constexpr int exitStartupFailure = 1;

    TApplication(int& argc, char** argv, const ProgramIdentity& identity, ApplicationHooks hooks = {});
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Creates the main window; a failure shows the fatal error box, and
    // run() then ends the process with exitStartupFailure.
    void createMainForm(const std::function<QWidget*()>& create);
    // Shows the main window and runs the event loop until it is closed.
    int run();

    static QString title();
    static void setTitle(const QString& title);

    static QString fatalErrorText(const std::exception& error, const QString& moduleName);
    // Shows the fatal error box (and writes its text to stderr).
    static void showFatalError(const std::exception& error);

private:
    int m_argc = 1;
    char* m_argv[2];
    ApplicationHooks m_hooks;
    std::unique_ptr<QApplication> m_app;
    QWidget* m_mainForm = nullptr;
    int m_exitCode = 0;
};
