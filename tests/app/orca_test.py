#!/usr/bin/python3
"""Runs a battery test on the real voltrun window with the real Orca, as a
blind user would, and checks what Orca says: the SPEECH OUTPUT lines of its
debug log, action by action. The speech server only logs (orca/), braille is
off, and the window is driven by xdotool keys under openbox.

Usage: orca_test.py VOLTRUN_BINARY, on an X display and on the private buses
and home of with_buses.sh and with_atspi.sh. Prints the transcript; with
ORCA_LOG_COPY set, leaves a copy of Orca's debug log there. Exits 77
(skipped) where another Orca of this user runs: Orca would refuse to start
beside it, and --replace would kill it."""
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = r"\d{1,2}/\d{1,2}/\d\d  \d{1,2}:\d\d:\d\d [ap]m"
RECORDING = "12/23/26  12:56:21 pm 12/23/26  13:41:51 pm"


def recording_interval():
    """Seconds from one recording to the next: Timer2's Interval in app/Form1.def."""
    with open(os.path.join(HERE, "..", "..", "app", "Form1.def"), encoding="utf-8") as definition:
        timer2 = re.search(r"@TTimer Timer2 \{(.*?)\}", definition.read(), re.S).group(1)
    return int(re.search(r"Interval: (\d+)", timer2).group(1)) // 1000


# A wait that takes in one tick.
RECORDING_INTERVAL = recording_interval()
A_TICK = RECORDING_INTERVAL + 1
# Orca writes the voice after the text, in one form or another.
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\w+)? ?\[?\{.*$")
# What Orca logs once it listens to the accessibility bus: Orca 43, then 48.
ORCA_STARTED = ("ORCA: Starting ATSPI registry.", "ORCA: Starting Atspi main event loop")
# The end of what Orca says of a focused label, and of the window it
# comes back to: Orca 43 adds the role ("label.", "frame."), Orca 48 not.
AS_LABEL = r"( label\.)?$"
AS_WINDOW = r"( frame\.?)?$"
failures = []


def orca_major():
    """Orca's major version: 43 on Debian 12, 48 on 13, 51 on unstable."""
    try:
        said = subprocess.run(["orca", "--version"], capture_output=True, text=True).stdout
    except OSError:
        return 0
    found = re.search(r"(\d+)\.\d+", said)
    return int(found.group(1)) if found else 0


# Orca 51 names a window it announces without its role, and a box come
# back to without "alert"; its flat review leaves out a legend that labels
# a box on the screen, whose text it reads alone.
ORCA_SAYS_ROLES = orca_major() <= 48
WINDOW_SAID = r"^voltrun frame" if ORCA_SAYS_ROLES else r"^voltrun$"
BOX_AGAIN = r"^\S+ voltrun\.?$" if ORCA_SAYS_ROLES else r"^voltrun\.?$"


def reviewed(legend, text):
    """A flat review line: the text beside its legend, where Orca shows it."""
    return "^" + (re.escape(legend) if ORCA_SAYS_ROLES else " *") + text + "$"


def program_fact(path, pattern):
    """One value from the program's own sources, never written out here."""
    with open(os.path.join(HERE, "..", "..", path), encoding="utf-8") as source:
        found = re.search(pattern, source.read(), re.S)
    if not found:
        sys.exit(f"{path} does not say {pattern}")
    return found.group(1)


# The recording file's name in the home.
RECORDING_FILE = program_fact("app/Unit1.h", r'recordingFileName = "C:/([^"]+)"')


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)


class OrcaLog:
    """What Orca has said since the last mark."""

    def __init__(self, path):
        self.path = path
        self.offset = 0

    def lines(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path, encoding="utf-8", errors="replace") as log:
            log.seek(self.offset)
            return log.read().splitlines()

    def mark(self):
        self.offset = os.path.getsize(self.path) if os.path.exists(self.path) else 0

    def said(self):
        return [m.group(1) for m in map(SPOKEN.search, self.lines()) if m]

    def wait_for(self, pattern, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if any(re.search(pattern, line) for line in self.said()):
                return True
            time.sleep(0.1)
        return False

    def wait_for_line(self, texts, seconds):
        """Waits until a line holds one of texts."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if any(text in line for line in self.lines() for text in texts):
                return True
            time.sleep(0.1)
        return False


def settle(log, quiet=1.0, seconds=10):
    """Waits until Orca has said nothing new for quiet seconds."""
    end = time.monotonic() + seconds
    count, since = -1, time.monotonic()
    while time.monotonic() < end:
        now = len(log.lines())
        if now != count:
            count, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return
        time.sleep(0.1)


def act(log, what, keys=None, wait=None, seconds=10, marked=False):
    """Presses keys, waits until Orca says what matches wait (or has settled),
    prints and returns what it said since then (since the last mark where
    marked)."""
    if not marked:
        log.mark()
    if keys:
        subprocess.run(["xdotool", "key", "--delay", "150"] + keys, check=True)
    if wait:
        log.wait_for(wait, seconds)
    settle(log)
    said = log.said()
    print(f"\n## {what}")
    for line in said:
        print(f"    {line}")
    return said


def spoken(said, pattern):
    return any(re.search(pattern, line) for line in said)


def write_orca_settings(data_home):
    orca_dir = os.path.join(data_home, "orca")
    os.makedirs(orca_dir, exist_ok=True)
    mine = {"speechServerFactory": "voltrun_log_speech", "speechServerInfo": None,
            "enableSpeech": True, "enableBraille": False, "enableBrailleMonitor": False}
    settings = {"general": dict(mine, activeProfile=["Default", "default"],
                                startingProfile=["Default", "default"]),
                "profiles": {"default": dict(mine, profile=["Default", "default"])},
                "pronunciations": {}, "keybindings": {}}
    with open(os.path.join(orca_dir, "user-settings.conf"), "w") as conf:
        json.dump(settings, conf)
    shutil.copy(os.path.join(HERE, "orca", "orca-customizations.py"), orca_dir)


def start_openbox():
    openbox = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 20
    while time.monotonic() < end:
        root = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True)
        if "window id" in root.stdout:
            break
        time.sleep(0.05)
    return openbox


def end(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main(binary):
    others = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"], capture_output=True, text=True)
    if others.stdout.strip():
        print("another Orca runs for this user: skipped")
        return 77
    home = os.environ["HOME"]
    write_orca_settings(os.environ["XDG_DATA_HOME"])
    with open(os.path.join(home, RECORDING_FILE), "w", newline="") as recording:
        recording.write(RECORDING + "\r\n")
    log = OrcaLog(os.path.join(home, "orca-debug.out"))
    processes = [start_openbox()]
    try:
        # Orca imports our modules from the source tree, which is to stay as
        # it was checked out: no __pycache__ beside them.
        environment = dict(os.environ, PYTHONPATH=os.path.join(HERE, "orca"), PYTHONDONTWRITEBYTECODE="1")
        processes.append(subprocess.Popen(["orca", "--debug-file=" + log.path], env=environment,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not log.wait_for_line(ORCA_STARTED, 60):
            check(False, "Orca starts")
            return 1
        time.sleep(1)
        try:
            return battery_run(binary, log, processes)
        finally:
            if os.environ.get("ORCA_LOG_COPY"):
                shutil.copy(log.path, os.environ["ORCA_LOG_COPY"])
    finally:
        for process in reversed(processes):
            end(process)


def battery_run(binary, log, processes):
    environment = dict(os.environ, LC_ALL="C", QT_QPA_PLATFORM="xcb")
    log.mark()
    processes.append(subprocess.Popen([binary], env=environment))
    said = act(log, "Voltrun starts, with a recording in ~/voltrun.txt", wait=re.escape(RECORDING), seconds=30,
               marked=True)
    check(spoken(said, WINDOW_SAID), "the window is announced")
    check(spoken(said, re.escape(RECORDING)), "the last recording is said without a key pressed")
    window = next((i for i, line in enumerate(said) if re.search(WINDOW_SAID, line)), len(said))
    last = next((i for i, line in enumerate(said) if RECORDING in line), -1)
    check(window < last and "SPEECH STOPPED" not in "".join(log.lines()),
          "after the window's announcement, which it does not cut off")

    tabs = [act(log, "Tab", ["Tab"]) for _ in range(6)]
    check(spoken(tabs[0], "Avvia") and spoken(tabs[1], "Ferma"), "Tab reaches Avvia, then Ferma")
    check(spoken(tabs[2], r"^Data e ora di avvio:" + AS_LABEL), "then the start stamp's box, empty, its legend once")
    check(spoken(tabs[3], r"^Data e ora attuale:" + AS_LABEL), "then the clock's box")
    # Orca reads the first of the legends that label an object.
    check(spoken(tabs[4], r"^Ultima registrazione: " + re.escape(RECORDING) + AS_LABEL),
          "then the last recording's box")
    check(spoken(tabs[5], "Istruzioni"), "and back to the help text")

    said = act(log, "Where am I (KP_Enter) on the help text", ["KP_Enter"])
    check(spoken(said, "Istruzioni"), "Where am I names the help text")

    act(log, "Tab to Avvia", ["Tab"])
    said = act(log, "Space on Avvia", ["space"], wait=r"Data e ora di avvio: " + STAMP)
    started = next((re.search(STAMP, line).group(0) for line in said
                    if re.search(r"Data e ora di avvio: " + STAMP, line)), None)
    check(started is not None, "the new start stamp is said")

    act(log, "Tab, Tab", ["Tab", "Tab"])
    said = act(log, "Where am I (KP_Enter) on the start stamp's box", ["KP_Enter"])
    check(spoken(said, r"Data e ora di avvio: " + re.escape(started or "?")), "Where am I reads it with its legend")
    said = act(log, "Tab to the clock's box", ["Tab"])
    check(spoken(said, r"^Data e ora attuale: " + STAMP + AS_LABEL), "the clock is read when asked")

    # The keypad's keys with Num Lock off, as Orca's desktop layout has them.
    said = act(log, "Flat review: the current line (KP_8)", ["KP_Up"])
    check(spoken(said, reviewed("Data e ora attuale: ", STAMP)), "flat review reads the clock beside its legend")
    said = act(log, "Flat review: the line above (KP_7)", ["KP_Home"])
    check(spoken(said, reviewed("Data e ora di avvio: ", re.escape(started or "?"))),
          "and the start stamp beside its legend")
    below = [act(log, "Flat review: the line below (KP_9)", ["KP_Prior"]) for _ in range(3)]
    first, second = RECORDING[:21], RECORDING[22:]
    check(spoken(below[1], reviewed("Ultima registrazione: ", re.escape(first)))
          and spoken(below[2], reviewed("Avvio / Chiusura", " +" + re.escape(second))),
          "and each line of the last recording beside the legend that names it")
    check(not any(line.count("Data e ora") > 1 or line.count("Ultima") > 1 for said in below for line in said),
          "no legend read twice")
    act(log, "Leave flat review (KP_Subtract)", ["KP_Subtract"])

    # The clock changes every second of these five, and is never said.
    log.mark()
    time.sleep(5)
    said = act(log, "5 s of the run, no key pressed, the window active", marked=True)
    check(len(said) <= 3, "at most a few utterances unasked")
    check(not any(re.fullmatch(STAMP + r"\.?", line) or "Data e ora attuale" in line for line in said),
          "the clock is never said unasked")
    # What a recording tick says, and that it is silent while another
    # window is active, Form1ScreenReader checks on ticks of its own: here
    # they would add a minute of waiting for an announcement that goes the
    # way of the start stamp's above.
    kept = error_boxes(log)
    act(log, "Shift+Tab to Ferma", ["shift+Tab", "shift+Tab"], wait="Ferma")
    said = act(log, "Space on Ferma", ["space"], wait="Registrazione fermata")
    # Both ticks failed, so the last recording is still the line the file kept.
    check(spoken(said, r"Registrazione fermata\. Ultima registrazione: Avvio / Chiusura " + re.escape(kept)),
          "Ferma is said, with the last recording and its legends")
    return 0 if not failures else 1


def error_boxes(log):
    """Two ticks that fail, each opening an error box over the last."""
    recording = os.path.join(os.environ["HOME"], "voltrun.txt")
    os.chmod(recording, 0o444)
    # A tick may have come before, on a slow machine: the line it left
    # is the one that the failed ticks keep.
    with open(recording, encoding="utf-8", newline="") as kept:
        line = kept.read().rstrip("\r\n")
    said = act(log, "The next tick fails", wait=r"File access denied", seconds=A_TICK + 5)
    # The role's name is Orca's, in its own language.
    check(spoken(said, r"^\S+ voltrun\.?$") and spoken(said, r"^File access denied\.$"), "the first error box is said")
    check(not spoken(said, "Finestre di errore aperte"), "alone, it says nothing of others")
    said = act(log, "The tick after fails too", wait=r"File access denied", seconds=A_TICK + 5)
    check(spoken(said, r"^\S+ voltrun \(2\)\.?$") and spoken(said, r"^File access denied\. Finestre di errore aperte: 2$"),
          "the second box is said, with how many stand open")
    os.chmod(recording, 0o644)
    said = act(log, "Enter on its OK", ["Return"], wait=BOX_AGAIN)
    check(spoken(said, BOX_AGAIN) and (ORCA_SAYS_ROLES or spoken(said, r"^OK button")),
          "closed, the first box is said again")
    said = act(log, "Enter on the first box's OK", ["Return"], wait=r"^voltrun" + AS_WINDOW)
    check(spoken(said, r"^voltrun" + AS_WINDOW), "closed too, the window is said again")
    return line


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
