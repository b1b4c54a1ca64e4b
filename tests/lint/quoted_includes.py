#!/usr/bin/env python3
"""Fails on a quoted include that leaves its own folder.

A room reaches another room's headers only as <room/Header.h>, through the
include root that linking the room gives; a quoted include is for a header
beside the includer. "../files/TextFile.h" would build without the link,
so it is refused here. Arguments: the folders to search.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')


def faults(root):
    for source in sorted(pathlib.Path(root).rglob("*")):
        if source.suffix not in (".h", ".cpp") or not source.is_file():
            continue
        for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            if "/" in name or "\\" in name or not (source.parent / name).is_file():
                yield f"{source}:{number}: quoted include outside its folder: {name}"


def main(roots):
    missing = [root for root in roots if not pathlib.Path(root, "CMakeLists.txt").is_file()]
    if not roots or missing:
        print(f"no such source folder: {' '.join(missing)}")
        return 1
    found = [fault for root in roots for fault in faults(root)]
    for fault in found:
        print(fault)
    print(f"{len(found)} quoted includes leave their folder under {' '.join(roots)}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
