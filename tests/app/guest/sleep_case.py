#!/usr/bin/python3
"""A real kernel that sleeps: one case of a battery run in a Debian 12
guest under qemu, with the real logind.

    sleep_case.py CASE PROGRAM      CASE: suspend, hibernate or date_jump

The guest (build_image.sh) logs its user in on tty1, where
inside/run_case.sh starts the program on an Xvfb with openbox and presses
"Avvia". Then, as CASE says:
  suspend    systemctl suspend -i, the guest seen suspended through QMP
             and woken with system_wakeup 20 s later;
  hibernate  systemctl hibernate -i, and the guest resumed from its image
             by a new qemu 20 s later;
  date_jump  date -s '+2 hours', without a sleep.
The recording is read 3 s after the resume and 40 s later. After a sleep
the file must keep the moment the guest fell asleep and nothing may be
written after the resume; after a jump of the clock the run goes on.
Exits 77, with the reason, where the guest cannot run here.
"""

import calendar
import ctypes
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
QEMU = "qemu-system-x86_64"
ASLEEP_S = 20
RESULTS = "/home/tester/results"
STAMP = re.compile(r"(\d{1,2})/(\d{1,2})/(\d{2})  (\d{1,2}):(\d{2}):(\d{2}) (am|pm)")
# What the program says when a sleep ends its run: heard from logind, or
# seen afterwards on the clocks.
SLEEP_TOLD = re.compile(r"voltrun: the system (went to sleep at|slept after) .*; the run ended there$")


class Failure(Exception):
    pass


def die_with_parent():
    # qemu goes when this script goes, however it is ended.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def skip(reason):
    if os.environ.get("CI") == "true":
        print(f"cannot run in CI, where it must: {reason}", file=sys.stderr)
        sys.exit(1)
    print(f"skipped: {reason}", file=sys.stderr)
    sys.exit(77)


def epoch(stamp):
    """A stamp as the program writes it in the guest (UTC), in seconds."""
    month, day, year, hour, minute, second, half = stamp
    hour = int(hour) % 12 + (12 if half == "pm" else 0)
    return calendar.timegm((2000 + int(year), int(month), int(day), hour, int(minute), int(second)))


def stamps(line):
    found = STAMP.findall(line)
    if len(found) != 2:
        raise Failure(f"not a recording line: {line!r}")
    return [epoch(stamp) for stamp in found]


def end_text(line):
    return STAMP.search(line, STAMP.search(line).end()).group(0)


class Qmp:
    """QEMU's machine protocol on the unix socket of one qemu."""

    def __init__(self, path, deadline_s=30):
        deadline = time.monotonic() + deadline_s
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.settimeout(10)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise Failure("qemu's QMP socket did not open")
                time.sleep(0.2)
        self.reader = self.sock.makefile("r")
        json.loads(self.reader.readline())
        self.command("qmp_capabilities")

    def command(self, name):
        self.sock.sendall(json.dumps({"execute": name}).encode() + b"\n")
        while True:
            reply = json.loads(self.reader.readline())
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise Failure(f"QMP {name}: {reply['error']}")

    def status(self):
        return self.command("query-status")["status"]

    def close(self):
        self.sock.close()


class Guest:
    """The guest's disks in a scratch directory, and the qemu that runs them."""

    def __init__(self, image, scratch, case):
        self.scratch = scratch
        self.case = case
        self.boots = 0
        self.qemu = None
        self.accel = open(os.path.join(image, "accel")).read().strip()
        for name in ("vmlinuz", "initrd.img"):
            shutil.copy(os.path.join(image, name), scratch)
        self.root = os.path.join(scratch, "root.img")
        self.swap = os.path.join(scratch, "swap.img")
        subprocess.run(["cp", "--sparse=always", os.path.join(image, "root.img"), self.root], check=True)
        with open(self.swap, "wb") as swap:
            swap.truncate(1536 << 20)
        subprocess.run(["mkswap", "-q", self.swap], check=True)

    def install(self, program):
        # The program of this build; its scripts are on the guest's disk
        # already. debugfs says nothing of a failure in its exit code.
        debugfs(self.root, f"write {program} /usr/local/bin/voltrun", writable=True)
        debugfs(self.root, "sif /usr/local/bin/voltrun mode 0100755", writable=True)
        written = debugfs(self.root, "stat /usr/local/bin/voltrun").stdout
        if f"Size: {os.path.getsize(program)}" not in written or "Mode:  0755" not in written:
            raise Failure(f"the program was not written into the guest's disk: {written!r}")

    def boot(self):
        self.boots += 1
        accel = ["-accel", "kvm", "-cpu", "host"] if self.accel == "kvm" else ["-accel", "tcg,thread=multi", "-cpu", "max"]
        self.qmp_path = os.path.join(self.scratch, f"qmp{self.boots}.sock")
        self.console = os.path.join(self.scratch, f"console{self.boots}.log")
        line = f"root=/dev/vda rw console=ttyS0 resume=/dev/vdb voltrun.case={self.case}"
        self.qemu = subprocess.Popen(
            [QEMU, *accel, "-smp", "2", "-m", "1024", "-display", "none", "-nic", "none", "-no-reboot",
             "-global", "PIIX4_PM.disable_s3=0", "-global", "PIIX4_PM.disable_s4=0",
             "-kernel", os.path.join(self.scratch, "vmlinuz"), "-initrd", os.path.join(self.scratch, "initrd.img"),
             "-append", line,
             "-drive", f"file={self.root},format=raw,if=virtio", "-drive", f"file={self.swap},format=raw,if=virtio",
             "-serial", f"file:{self.console}", "-qmp", f"unix:{self.qmp_path},server=on,wait=off"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.scratch, "qemu.err"), "a"),
            preexec_fn=die_with_parent)
        return Qmp(self.qmp_path)

    def wait_off(self, limit_s, what):
        try:
            self.qemu.wait(limit_s)
        except subprocess.TimeoutExpired:
            raise Failure(f"the guest did not {what} within {limit_s} s")

    def kill(self):
        if self.qemu and self.qemu.poll() is None:
            self.qemu.kill()
            self.qemu.wait()

    def console_tail(self, lines=40):
        try:
            return "".join(open(self.console, errors="replace").readlines()[-lines:])
        except OSError:
            return ""


def debugfs(image, request, writable=False):
    command = ["debugfs", *(["-w"] if writable else []), "-R", request, image]
    return subprocess.run(command, capture_output=True, text=True, timeout=120)


def wait_status(qmp, wanted, limit_s, guest):
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        if guest.qemu.poll() is not None:
            raise Failure(f"qemu ended while waiting for the guest to be {wanted}")
        if qmp.status() == wanted:
            return
        time.sleep(0.5)
    raise Failure(f"the guest was not {wanted} within {limit_s} s")


def hibernation_image_written(swap):
    with open(swap, "rb") as disk:
        disk.seek(4096 - 10)
        return disk.read(10).startswith(b"S1SUSPEND")


def run(case, guest, timings):
    started = time.monotonic()
    qmp = guest.boot()
    if case == "suspend":
        wait_status(qmp, "suspended", 600, guest)
        timings["suspended after"] = time.monotonic() - started
        time.sleep(ASLEEP_S)
        if qmp.status() != "suspended":
            raise Failure("the guest woke up by itself")
        qmp.command("system_wakeup")
        wait_status(qmp, "running", 30, guest)
    elif case == "hibernate":
        guest.wait_off(600, "hibernate")
        timings["hibernated after"] = time.monotonic() - started
        if not hibernation_image_written(guest.swap):
            raise Failure("the guest powered off without a hibernation image in its swap")
        time.sleep(ASLEEP_S)
        qmp.close()
        qmp = guest.boot()
    guest.wait_off(600, "power off after the case")
    qmp.close()
    timings["case"] = time.monotonic() - started


def read_results(guest):
    out = os.path.join(guest.scratch, "out")
    os.mkdir(out)
    debugfs(guest.root, f"rdump {RESULTS} {out}")
    results = os.path.join(out, "results")
    if not os.path.isdir(results):
        raise Failure("the guest left no results")
    return results


class Results:
    def __init__(self, folder):
        self.folder = folder

    def text(self, name):
        try:
            return open(os.path.join(self.folder, name), errors="replace").read()
        except OSError:
            raise Failure(f"the guest did not write {name}")

    def moment(self, name):
        return float(self.text(name))


def check_common(results):
    outcome = results.text("outcome").strip()
    if outcome != "done":
        raise Failure(f"the case in the guest did not run through: {outcome}")
    if results.text("alive").strip() != "yes":
        raise Failure("the program was not running any more at the end of the case")


def check_sleep(results, stderr):
    before = stamps(results.text("before_sleep"))
    after = results.text("after_resume")
    later = results.text("after_40s")
    t_sleep, t_pre, t_resume = (results.moment(n) for n in ("t_sleep", "t_pre", "t_resume"))
    if t_resume - t_pre < ASLEEP_S - 5:
        raise Failure(f"the guest's clock shows {t_resume - t_pre:.0f} s asleep, not about {ASLEEP_S} s")
    start, end = stamps(after)
    if start != before[0]:
        raise Failure(f"the start stamp changed over the sleep: {after.strip()!r}")
    if end > t_pre:
        raise Failure(f"the recording was overwritten after the resume, {end - t_pre:.0f} s after the sleep: "
                      f"{after.strip()!r} (asleep at {time.strftime('%H:%M:%S', time.gmtime(t_pre))}, "
                      f"resumed at {time.strftime('%H:%M:%S', time.gmtime(t_resume))})")
    if end < int(t_sleep):
        raise Failure(f"the recording ends {int(t_sleep) - end} s before the sleep began, at an earlier tick: "
                      f"{after.strip()!r}")
    if later != after:
        raise Failure(f"the recording changed after the resume: {after.strip()!r} became {later.strip()!r}")
    check_sleep_reported(stderr, end_text(after))


def check_sleep_reported(stderr, end):
    told = [line for line in stderr.splitlines() if SLEEP_TOLD.match(line)]
    wanted = f"voltrun: the system went to sleep at {end}; the run ended there"
    if told != [wanted]:
        raise Failure(f"stderr should say once {wanted!r}, it says: {stderr!r}")


def check_date_jump(results, stderr):
    before = stamps(results.text("before_sleep"))
    later = results.text("after_40s")
    t_sleep, t_resume = results.moment("t_sleep"), results.moment("t_resume")
    if t_resume - t_sleep < 7000:
        raise Failure("the guest's clock did not jump")
    start, end = stamps(later)
    if start != before[0]:
        raise Failure(f"the start stamp changed over the jump: {later.strip()!r}")
    if end < int(t_resume):
        raise Failure(f"no recording with the new time 40 s after the clock jumped: {later.strip()!r}")
    if any(SLEEP_TOLD.match(line) for line in stderr.splitlines()):
        raise Failure(f"a jump of the clock was taken for a sleep: {stderr!r}")


def main():
    # ctest's timeout ends the script with SIGTERM: clean up as on any end.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    case, program = sys.argv[1], os.path.abspath(sys.argv[2])
    if case not in ("suspend", "hibernate", "date_jump"):
        sys.exit(f"unknown case {case}")
    if not shutil.which(QEMU):
        skip(f"{QEMU} is not installed (scripts/setup installs it)")
    timings = {}
    started = time.monotonic()
    build = subprocess.run([os.path.join(HERE, "build_image.sh"), program], stdout=subprocess.PIPE, text=True,
                           timeout=1500)
    if build.returncode == 77:
        skip("the guest image cannot be built here")
    if build.returncode != 0:
        print("the guest image was not built", file=sys.stderr)
        return 1
    image = build.stdout.strip().splitlines()[-1]
    timings["image"] = time.monotonic() - started
    scratch = tempfile.mkdtemp(prefix="voltrun-guest-")
    guest = None
    results = None
    try:
        guest = Guest(image, scratch, case)
        guest.install(program)
        run(case, guest, timings)
        results = Results(read_results(guest))
        check_common(results)
        stderr = results.text("stderr")
        if case == "date_jump":
            check_date_jump(results, stderr)
        else:
            check_sleep(results, stderr)
        print(f"{case}: passed; " + ", ".join(f"{k} {v:.0f} s" for k, v in timings.items()))
        print(f"recording before: {results.text('before_sleep').strip()!r}, after the resume: "
              f"{results.text('after_resume').strip()!r}, 40 s later: {results.text('after_40s').strip()!r}")
        print(f"stderr: {stderr.strip()!r}")
        print(f"root-window pokes while the window waited unmapped: {results.text('pokes').strip()}")
        return 0
    except Failure as failure:
        print(f"{case}: FAILED: {failure}; " + ", ".join(f"{k} {v:.0f} s" for k, v in timings.items()),
              file=sys.stderr)
        if guest:
            guest.kill()
            if results is None:
                try:
                    results = Results(read_results(guest))
                except Failure:
                    pass
            if results:
                for name in ("case.log", "stderr", "stdout", "alive", "processes", "inhibitors_before",
                             "inhibitors_after", "session", "xvfb.log", "openbox.log"):
                    try:
                        print(f"--- {name}\n{results.text(name)}", file=sys.stderr)
                    except Failure:
                        pass
                try:
                    journal = results.text("journal").splitlines()[-60:]
                    print("--- journal (last lines)\n" + "\n".join(journal), file=sys.stderr)
                except Failure:
                    pass
            print(f"--- console (last lines)\n{guest.console_tail()}", file=sys.stderr)
        return 1
    finally:
        if guest:
            guest.kill()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
