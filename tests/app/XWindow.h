#pragma once

#include <QImage>
#include <QString>

// What a person would see of another program's window on the X server the
// test runs on, and the window manager's part in closing it.
class XWindow {
public:
    // The visible top-level window of a process, waited for up to timeoutMs.
    static XWindow find(qint64 pid, int timeoutMs);

    bool valid() const { return m_id != 0; }
    unsigned long id() const { return m_id; }

    QString name() const;
    QImage grab() const;
    void click(int x, int y) const;
    // Asks the window to close through WM_DELETE_WINDOW, as a window
    // manager does for its close button.
    void requestClose() const;

private:
    unsigned long m_id = 0;
};
