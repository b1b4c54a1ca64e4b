#pragma once

#include "ProgramProcess.h"
#include "XWindow.h"

#include <QString>

#include <chrono>

// The real program under strace, which holds each of its renames for as
// long as a slow USB stick might take. A tick's last steps, from the moment
// its temporary is named beside the file until it has replaced the file,
// then last long enough for a signal to land among them every time.
class SlowRenames {
public:
    SlowRenames(const QString& home, std::chrono::milliseconds delay);
    ~SlowRenames();
    SlowRenames(const SlowRenames&) = delete;
    SlowRenames& operator=(const SlowRenames&) = delete;

    XWindow window() const { return XWindow::find(m_program, 15000); }
    void signal(int number) const;
    QString standardError() { return m_strace.standardError(); }
    // strace ends with the program, and with its exit code.
    int waitForExit();

private:
    ProgramProcess m_strace;
    qint64 m_program = 0;
};
