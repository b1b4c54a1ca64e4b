#include "XWindow.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <xcb/xcb.h>

namespace {

QString xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    auto cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

}

XWindow XWindow::find(qint64 pid, int timeoutMs)
{
    XWindow window;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--pid"), QString::number(pid)});
        if (!ids.isEmpty()) {
            window.m_id = ids.split(QLatin1Char('\n')).constLast().toULong();
            return window;
        }
        QThread::msleep(50);
    }
    return window;
}

QString XWindow::name() const
{
    return xdotool({QStringLiteral("getwindowname"), QString::number(m_id)});
}

QImage XWindow::grab() const
{
    return QGuiApplication::primaryScreen()->grabWindow(m_id).toImage().convertToFormat(QImage::Format_RGB32);
}

void XWindow::click(int x, int y) const
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(m_id), QString::number(x),
             QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

void XWindow::requestClose() const
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(m_id);
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, xcb_window_t(m_id), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}
