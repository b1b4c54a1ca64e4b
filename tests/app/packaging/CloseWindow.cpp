#include "XWindow.h"

#include <QGuiApplication>

#include <cstdio>

// Closes another process's window the way a window manager's close button
// does, for scripts that run without one.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window PID\n");
        return 2;
    }
    const XWindow window = XWindow::find(QString::fromLocal8Bit(argv[1]).toLongLong(), 20000);
    if (!window.valid()) {
        std::fprintf(stderr, "close_window: process %s shows no window\n", argv[1]);
        return 1;
    }
    window.requestClose();
    return 0;
}
