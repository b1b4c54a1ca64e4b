#!/usr/bin/python3
# A clock label of another toolkit (GTK 3), ticked just after each second
# turns as the Qt floor is: a native Wayland client to set beside Qt's.
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="GTK clock")
label = Gtk.Label()
window.add(label)
window.set_default_size(209, 25)
window.connect("destroy", Gtk.main_quit)


def tick():
    now = time.time()
    label.set_text(time.strftime("%d/%m/%y  %H:%M:%S", time.localtime(now)))
    GLib.timeout_add(int(1000 - (now % 1) * 1000) + 2, tick)
    return False


tick()
window.show_all()
Gtk.main()
