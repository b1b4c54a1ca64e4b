#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

// What a person would see of another program's window on the X server the
// test runs on, and the window manager's part in closing it.
class XWindow {
public:
    // The visible top-level window of a process, waited for up to timeoutMs.
    static XWindow find(qint64 pid, int timeoutMs);
    static XWindow root();
    // A window manager runs: the check window the root names exists and
    // names itself, which a window manager that has ended leaves undone.
    static bool windowManagerRunning();

    bool valid() const { return m_id != 0; }
    unsigned long id() const { return m_id; }

    QString name() const;
    // A property of the window, its bytes as the server holds them.
    QByteArray property(const char* name) const;
    QString textProperty(const char* name) const { return QString::fromUtf8(property(name)); }
    // Sets a text property of the window; an empty one deletes it.
    void setProperty(const char* name, const QByteArray& value) const;
    // The client area on the screen, without the window manager's frame.
    QRect geometry() const;
    QImage grab() const;
    void click(int x, int y) const;
    // Asks the window to close through WM_DELETE_WINDOW, as a window
    // manager does for its close button.
    void requestClose() const;
    // Asks the window manager to maximize the window or to restore it.
    void setMaximized(bool on) const;

private:
    unsigned long m_id = 0;
};
