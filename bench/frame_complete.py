#!/usr/bin/python3
# When a window's first frame was complete: the first of its captures (xwd
# -silent, one a line in CAPTURES as "SECONDS FILE") that equals the last
# one everywhere except where the window changes on its own: the box around
# where the later captures LATE... differ from one another (a clock, a
# blinking caret). Prints the milliseconds from START to that capture.
# Usage: bench/frame_complete.py START CAPTURES LATE LATE...
import array
import sys


def pixels(path):
    with open(path, "rb") as capture:
        data = capture.read()
    header = int.from_bytes(data[0:4], "big")
    width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    colours = int.from_bytes(data[76:80], "big")
    start = header + 12 * colours
    return width, height, data[start:]


def main(start, captures, *late):
    width, height, a = pixels(late[0])
    changed = []
    for other in late[1:]:
        b = pixels(other)[2]
        if len(b) != len(a):
            print("-")
            return
        differs = array.array("I", (int.from_bytes(a, "little") ^ int.from_bytes(b, "little")).to_bytes(len(a), "little"))
        changed += [i for i, d in enumerate(differs) if d]
    keep = array.array("I", [0xFFFFFFFF] * (len(a) // 4))
    if changed:
        # With a margin: another second's digits differ from these where
        # these agree.
        xs = [i % width for i in changed]
        ys = [i // width for i in changed]
        for y in range(max(0, min(ys) - 2), min(height, max(ys) + 3)):
            for x in range(max(0, min(xs) - 2), min(width, max(xs) + 3)):
                keep[y * width + x] = 0
    mask = int.from_bytes(keep.tobytes(), "little")
    final = int.from_bytes(a, "little") & mask
    for line in open(captures):
        seconds, path = line.split()
        c = pixels(path)[2]
        if len(c) == len(a) and int.from_bytes(c, "little") & mask == final:
            print(f"{(float(seconds) - float(start)) * 1000:.1f}")
            return
    print("-")


if __name__ == "__main__":
    main(*sys.argv[1:])
