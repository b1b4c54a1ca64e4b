/*
 * Finds, inspects and drives windows of other processes by two routes: xdotool child processes for
 * searching, names and clicks, and requests on Qt's own xcb connection for properties, geometry
 * and client messages. An XWindow carries just a window id, 0 when none was found. The xcb route
 * needs a QGuiApplication running on the xcb platform. Replies from xcb are owned by the caller
 * and freed here.
 */
#include "XWindow.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <xcb/xcb.h>

namespace {

// A failed start, a timeout and a search without matches can all end in an empty string, which
// find() takes as "not yet". Trimming drops the final newline, so splitting the result by lines
// leaves no empty last entry.
QString xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // The 0 lets the server create an atom for a name it does not know, so XCB_ATOM_NONE comes
    // back when the request itself fails.
    auto cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

// The connection belongs to Qt and must not be closed here.
xcb_connection_t* connection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

}

XWindow XWindow::find(qint64 pid, int timeoutMs)
{
    XWindow window;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QString ids = xdotool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
        if (!ids.isEmpty()) {
            // xdotool prints one id per line and the last is taken: "4194305" followed by
            // "4194310" gives 4194310.
            window.m_id = ids.split(QLatin1Char('\n')).constLast().toULong();
            return window;
        }
        QThread::msleep(50);
    }
    // The id is still 0 here, so valid() returns false.
    return window;
}

XWindow XWindow::root()
{
    XWindow window;
    window.m_id = xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    return window;
}

bool XWindow::windowManagerRunning()
{
    const QByteArray check = root().property("_NET_SUPPORTING_WM_CHECK");
    // A window id is one 32-bit value, hence 4 bytes. A missing property gives an empty array and
    // ends the check here.
    if (check.size() != 4)
        return false;
    XWindow window;
    window.m_id = *reinterpret_cast<const quint32*>(check.constData());
    // If the named window is gone, property() returns no bytes, which differ from the 4 in check.
    return window.property("_NET_SUPPORTING_WM_CHECK") == check;
}

QString XWindow::name() const { return xdotool({QStringLiteral("getwindowname"), QString::number(m_id)}); }

QByteArray XWindow::property(const char* name) const
{
    // The length is counted in units of 4 bytes, so up to 16384 bytes are returned and a longer
    // value is cut. The first 0 keeps the property on the server after reading.
    auto cookie = xcb_get_property(connection(), 0, xcb_window_t(m_id), atom(connection(), name),
                                   XCB_GET_PROPERTY_TYPE_ANY, 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection(), cookie, nullptr);
    QByteArray bytes;
    // There is no reply when the request fails, for example for a window that no longer exists;
    // the result is then empty.
    if (reply) {
        const int length = xcb_get_property_value_length(reply);
        bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
    }
    free(reply);
    return bytes;
}

void XWindow::setProperty(const char* name, const QByteArray& value) const
{
    if (value.isEmpty())
        xcb_delete_property(connection(), xcb_window_t(m_id), atom(connection(), name));
    else
        xcb_change_property(connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(m_id), atom(connection(), name),
                            XCB_ATOM_STRING, 8, uint32_t(value.size()), value.constData());
    // Landed before whatever the test starts next reads it.
    free(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
}

QRect XWindow::geometry() const
{
    const xcb_window_t window = xcb_window_t(m_id);
    xcb_get_geometry_reply_t* size =
        xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), window), nullptr);
    if (!size)
        return {};
    // The position in the geometry reply is relative to the parent, which may be a window
    // manager's frame. Translating the window's own corner to the root gives screen coordinates: a
    // client at (4, 24) inside a frame at (100, 100) yields (104, 124).
    xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
        connection(), xcb_translate_coordinates(connection(), window, size->root, 0, 0), nullptr);
    const QRect result = place ? QRect(place->dst_x, place->dst_y, size->width, size->height) : QRect();
    free(place);
    free(size);
    return result;
}

QImage XWindow::grab() const
{
    // One fixed pixel format lets two grabs be compared directly with == or !=.
    return QGuiApplication::primaryScreen()->grabWindow(m_id).toImage().convertToFormat(QImage::Format_RGB32);
}

void XWindow::click(int x, int y) const
{
    // Both commands go to one xdotool run, so the pointer is in place before button 1 is pressed.
    // The coordinates are relative to the window.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(m_id), QString::number(x),
             QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

void XWindow::requestClose() const
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(m_id);
    event.type = atom(connection(), "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection(), "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(connection(), 0, xcb_window_t(m_id), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // No reply is awaited, so the request could still sit in the output buffer when a caller such
    // as close_window exits right afterwards.
    xcb_flush(connection());
}

void XWindow::setMaximized(bool on) const
{
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(m_id);
    event.type = atom(connection(), "_NET_WM_STATE");
    event.data.data32[0] = on ? 1 : 0; // _NET_WM_STATE_ADD or _NET_WM_STATE_REMOVE
    // Both directions go in one message, so the window manager changes height and width together.
    event.data.data32[1] = atom(connection(), "_NET_WM_STATE_MAXIMIZED_VERT");
    event.data.data32[2] = atom(connection(), "_NET_WM_STATE_MAXIMIZED_HORZ");
    event.data.data32[3] = 1; // from an application
    // State changes of a mapped window are requested through the root, where the window manager
    // listens with these masks; event.window says which window is meant.
    xcb_send_event(connection(), 0, xcb_window_t(root().id()),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection());
}
