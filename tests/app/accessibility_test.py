#!/usr/bin/python3
"""Reads the real voltrun window through AT-SPI, as a screen reader does:
the tree before a run and during one, and the changes it is told about.

Usage: accessibility_test.py VOLTRUN_BINARY, on an X display and on a
session bus that carries the AT-SPI bus (see with_atspi.sh)."""
import os
import re
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

STAMP = re.compile(r"^\d{1,2}/\d{1,2}/\d\d  \d{1,2}:\d\d:\d\d [ap]m$")
failures = []
changes = []  # (source, kind, text) of each object:text-changed event
shown = []  # (role, name) of each object that shows


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def pump(seconds):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = condition()
        if found:
            return found
        pump(0.05)
    return None


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def below(node):
    for child in node:
        if child is not None:
            yield child
            yield from below(child)


def text_of(node):
    try:
        return node.queryText().getText(0, -1)
    except NotImplementedError:
        return None


def relations_of(node):
    return [(entry.getRelationType(), entry.getTarget(i))
            for entry in node.getRelationSet() for i in range(entry.getNTargets())]


def related(node, relation):
    return [target for kind, target in relations_of(node) if kind == relation]


def print_tree(node, depth=0):
    """The tree as a screen reader walks it, without unnamed fillers and
    the help text's hidden scroll bars."""
    role = node.getRoleName()
    shown = not (role == "filler" and not node.name)
    if shown:
        text = text_of(node)
        line = f"{'  ' * depth}{role} {node.name!r}"
        if text is not None:
            line += f" text={text.splitlines()[0] + ' ...' if chr(10) in text else text!r}"
        for kind, target in relations_of(node):
            if kind != pyatspi.RELATION_CONTROLLER_FOR:
                line += f" {kind.value_nick} {target.name!r}"
        print(line)
    if role == "text":
        return
    for child in node:
        if child is not None:
            print_tree(child, depth + 1 if shown else depth)


def on_text_changed(event):
    changes.append((event.source, event.type, event.any_data))


def on_showing(event):
    if event.detail1:
        shown.append((event.source.getRole(), event.source.name))


def changes_of(node):
    return [(kind, text) for source, kind, text in changes if source == node]


def main(binary):
    pyatspi.Registry.registerEventListener(on_text_changed, "object:text-changed")
    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    home = tempfile.TemporaryDirectory()
    environment = dict(os.environ, HOME=home.name, LC_ALL="C", QT_QPA_PLATFORM="xcb")
    program = subprocess.Popen([binary], env=environment)
    try:
        app = wait_for(lambda: application(program.pid), 20)
        check(app is not None, "the program shows on the AT-SPI bus")
        if app is None:
            return
        frames = [child for child in app if child.getRole() == pyatspi.ROLE_FRAME]
        check([frame.name for frame in frames] == ["voltrun"], "the window is a frame with the title")
        frame = frames[0]
        labels = wait_for(lambda: [n for n in below(frame) if n.getRole() == pyatspi.ROLE_LABEL], 10)
        check(len(labels) == 8, "eight labels")
        title, clock, clock_legend, last_legend, last, start, start_legend, last_legend2 = labels
        wait_for(lambda: text_of(last) == "nessuna registrazione", 10)

        # Before a run: every label with its text, each display tied to its
        # legends and with no name of its own, which a screen reader would
        # read in place of its text.
        before = [
            (title, "Voltrun 2.0", "Voltrun 2.0"),
            (clock, "", ""),
            (clock_legend, "Data e ora attuale:", "Data e ora attuale:"),
            (last_legend, "Ultima registrazione:", "Ultima registrazione:"),
            (last, "", "nessuna registrazione"),
            (start, "", ""),
            (start_legend, "Data e ora di avvio:", "Data e ora di avvio:"),
            (last_legend2, "Avvio / Chiusura", "Avvio / Chiusura"),
        ]
        for node, name, text in before:
            check((node.name, text_of(node)) == (name, text), f"label {name!r} holds {text!r}")
        for display, legends in [(clock, [clock_legend]), (last, [last_legend, last_legend2]),
                                 (start, [start_legend])]:
            what = legends[0].name
            check(related(display, pyatspi.RELATION_LABELLED_BY) == legends, f"{what!r} display labelled by its legends")
            check(display.getState().contains(pyatspi.STATE_FOCUSABLE), f"{what!r} display takes the focus")
            for legend in legends:
                check(related(legend, pyatspi.RELATION_LABEL_FOR) == [display], f"{legend.name!r} labels its display")
        check(("object:text-changed:insert", "nessuna registrazione") in changes_of(last),
              "the start-up read of the last recording is announced")
        box = last.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        first = last.queryText().getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
        check(box.x < first[0] < box.x + box.width // 2 and box.y <= first[1] < box.y + 16 and first[2] > 0,
              "the first character stands at the start of the centred first line")
        check(last.queryText().getOffsetAtPoint(first[0] + 1, first[1] + 1, pyatspi.DESKTOP_COORDS) == 0,
              "the point there is the first character")

        # During a run, started as a screen reader user would: the button's action.
        avvia = next(n for n in below(frame) if n.name == "Avvia la registrazione")
        action = avvia.queryAction()
        action.doAction(next(i for i in range(action.nActions) if action.getName(i) == "Press"))
        started = wait_for(lambda: STAMP.match(text_of(start) or ""), 5)
        check(started, "the start stamp is readable")
        first_tick = wait_for(lambda: STAMP.match(text_of(clock) or "") and text_of(clock), 5)
        check(first_tick, "the clock is readable")
        check(wait_for(lambda: text_of(clock) != first_tick, 3), "the clock reads the current time")
        pump(1.5)
        check(("object:text-changed:insert", text_of(start)) in changes_of(start), "the start stamp is announced")
        check(changes_of(clock) == [], "the clock's change every second is not announced")
        print("The tree during a run:")
        print_tree(app)

        # Ferma changes nothing on the screen: the end of the run is told.
        ferma = next(n for n in below(frame) if n.name == "Ferma la registrazione")
        action = ferma.queryAction()
        action.doAction(next(i for i in range(action.nActions) if action.getName(i) == "Press"))
        told = (pyatspi.ROLE_NOTIFICATION,
                "Registrazione fermata. Ultima registrazione: Avvio / Chiusura nessuna registrazione")
        check(wait_for(lambda: told in shown, 5), "Ferma tells that the run has ended, and the last recording")
    finally:
        program.terminate()
        program.wait(10)
        pyatspi.Registry.deregisterEventListener(on_text_changed, "object:text-changed")
        pyatspi.Registry.deregisterEventListener(on_showing, "object:state-changed:showing")


if __name__ == "__main__":
    main(sys.argv[1])
    sys.exit(1 if failures else 0)
