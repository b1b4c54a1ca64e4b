/*
 * Reads the property with blocking xcb calls on a detached thread, while the caller waits on a
 * condition variable for a limited time. The two share a Reading, which lives until the later of
 * them lets go of it.
 */
#include "RootWindowProperty.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <xcb/xcb.h>

namespace {

struct Reading {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QByteArray value;
};

QByteArray readNow(const char* name)
{
    xcb_connection_t* display = xcb_connect(nullptr, nullptr);
    QByteArray value;
    // xcb_connect() returns an object even when it fails, so the error is asked for here and the
    // disconnect below is due either way.
    if (!xcb_connection_has_error(display)) {
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(display, xcb_intern_atom(display, 1, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(display)).data;
        if (atom && atom->atom != XCB_ATOM_NONE && screen) {
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                display, xcb_get_property(display, 0, screen->root, atom->atom, XCB_ATOM_ANY, 0, 4096), nullptr);
            // A property that does not exist comes back with format 0, and so leaves the value
            // empty.
            if (property && property->format == 8)
                value = QByteArray(static_cast<const char*>(xcb_get_property_value(property)),
                                   xcb_get_property_value_length(property));
            std::free(property);
        }
        std::free(atom);
    }
    xcb_disconnect(display);
    return value;
}

}

QByteArray RootWindowProperty::read(const char* name, int timeoutMs)
{
    // The lambda copies this pointer, so a late thread still has somewhere to write. name is
    // copied as a bare pointer and must outlive the thread, as a string literal does.
    auto reading = std::make_shared<Reading>();
    // Left to itself where the server keeps silent; the process goes on.
    std::thread([reading, name] {
        QByteArray value = readNow(name);
        const std::lock_guard lock(reading->mutex);
        reading->value = std::move(value);
        reading->finished = true;
        reading->done.notify_all();
    }).detach();
    std::unique_lock lock(reading->mutex);
    if (!reading->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return reading->finished; }))
        return {};
    return reading->value;
}
