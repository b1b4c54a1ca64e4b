#!/usr/bin/python3
# Presses "Avvia" in the voltrun of process PID through AT-SPI, as a screen
# reader user would: on Wayland nothing else can reach another's window.
# Usage: bench/press_avvia.py PID
import sys
import time

import pyatspi


def avvia_of(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            found = pyatspi.findDescendant(app, lambda node: node.name == "Avvia la registrazione")
            if found is not None:
                return found
    return None


def main(pid):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        button = avvia_of(pid)
        if button is not None:
            action = button.queryAction()
            action.doAction(next(i for i in range(action.nActions) if action.getName(i) == "Press"))
            return 0
        time.sleep(0.2)
    print(f"no Avvia button in process {pid}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1])))
