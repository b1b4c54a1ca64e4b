#!/usr/bin/env python3
"""Fails on a document that points at nothing.

Every relative link in README.md, docs/*.md and bench/README.md must name a
file or folder that exists, and every command in the README's Quick start
must be a program in scripts/. Every file in docs/ is one that
docs/CMakeLists.txt installs. Argument: the source tree's root.
"""
import pathlib
import re
import sys

# [text](target) and <img src="target">; a link's title after a blank is
# not part of its target.
LINK = re.compile(r'\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)|<img\s[^>]*src="([^"]+)"')
EXTERNAL = re.compile(r"^[a-z][a-z0-9+.-]*:", re.IGNORECASE)
FENCE = re.compile(r"^\s*(```|~~~)")


def documents(root):
    yield root / "README.md"
    yield from sorted((root / "docs").glob("*.md"))
    yield root / "bench" / "README.md"


def prose(text):
    """The lines outside fenced code, with their numbers."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced:
            yield number, re.sub(r"`[^`]*`", "", line)


def link_faults(root, document):
    if not document.is_file():
        yield f"{document.relative_to(root)}: missing"
        return
    for number, line in prose(document.read_text(encoding="utf-8")):
        for match in LINK.finditer(line):
            target = (match.group(1) or match.group(2)).split("#", 1)[0]
            if not target or EXTERNAL.match(target):
                continue
            if target.startswith("/") or not (document.parent / target).exists():
                yield f"{document.relative_to(root)}:{number}: no such file: {target}"


def quick_start(text):
    """The commands of the fenced block under the Quick start heading."""
    section = re.search(r"^## Quick start\n(.*?)(?=^## |\Z)", text, re.MULTILINE | re.DOTALL)
    block = section and re.search(r"^```[a-z]*\n(.*?)^```", section.group(1), re.MULTILINE | re.DOTALL)
    if not block:
        return None
    lines = (line.split("#", 1)[0].strip() for line in block.group(1).splitlines())
    return [line.split()[0] for line in lines if line]


def command_faults(root):
    readme = root / "README.md"
    commands = quick_start(readme.read_text(encoding="utf-8")) if readme.is_file() else None
    if not commands:
        yield "README.md: no commands in a fenced block under '## Quick start'"
        return
    for command in commands:
        program = root / command
        if not command.startswith("scripts/") or not program.is_file() or not program.stat().st_mode & 0o111:
            yield f"README.md: Quick start runs {command}, which is no program in scripts/"


def install_faults(root):
    listing = root / "docs" / "CMakeLists.txt"
    if not listing.is_file():
        yield "docs/CMakeLists.txt: missing"
        return
    installed = set(re.findall(r"[\w.-]+", listing.read_text(encoding="utf-8")))
    for document in sorted((root / "docs").iterdir()):
        if document.name != "CMakeLists.txt" and document.name not in installed:
            yield f"docs/{document.name}: not installed by docs/CMakeLists.txt"


def main(argv):
    root = pathlib.Path(argv[1] if len(argv) > 1 else ".").resolve()
    found = [fault for document in documents(root) for fault in link_faults(root, document)]
    found += list(command_faults(root))
    found += list(install_faults(root))
    for fault in found:
        print(fault)
    print(f"{len(found)} broken links or Quick start commands under {root}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
