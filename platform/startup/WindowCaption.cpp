#include "WindowCaption.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// Overwrites the name Qt gave the X window with an empty one.
void clearName(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window->windowHandle())
        return;
    xcb_connection_t* connection = x11->connection();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()),
                        atom(connection, "_NET_WM_NAME"), atom(connection, "UTF8_STRING"), 8, 0, nullptr);
    xcb_flush(connection);
}

// Qt names the X window when it creates it, before the window is shown,
// and again whenever the title is set.
class EmptyName : public QObject {
public:
    explicit EmptyName(QWidget* window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = static_cast<QWidget*>(watched);
        if ((event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange)
            && window->windowTitle().isEmpty())
            clearName(window);
        return false;
    }
};

}

void WindowCaption::set(QWidget* window, const QString& caption)
{
    window->setWindowTitle(caption);
    if (caption.isEmpty())
        new EmptyName(window);
}
