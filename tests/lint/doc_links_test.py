#!/usr/bin/env python3
"""doc_links.py against small trees, one fault each."""
import pathlib
import subprocess
import sys
import tempfile

LINT = pathlib.Path(__file__).with_name("doc_links.py")
QUICK = "## Quick start\n\n```sh\nscripts/run     # start\nscripts/test    # test\n```\n"
GOOD = {
    "README.md": QUICK + "See [sleep](docs/sleep.md#order), [bench](bench/README.md), ![shot](docs/shot.png),\n"
    "[home](https://example.org/x.md), [here](#quick-start), [docs](docs/).\n"
    "```\n[in code](nowhere.md)\n```\nAnd `[inline](nowhere.md)`.\n",
    "docs/sleep.md": "Back to [the README](../README.md).\n",
    "docs/shot.png": "",
    "docs/CMakeLists.txt": "install(FILES shot.png sleep.md DESTINATION x)\n",
    "bench/README.md": '<img src="../docs/shot.png" alt="">\n',
    "scripts/run": "#!/bin/sh\n",
    "scripts/test": "#!/bin/sh\n",
}

# name, files changed from GOOD (None removes one), what the output must name
# (None: the tree passes).
CASES = [
    ("every link and command there", {}, None),
    ("README to a missing doc", {"docs/sleep.md": None}, "README.md:7: no such file: docs/sleep.md"),
    ("docs/ to a missing file", {"docs/sleep.md": "[x](../LICENSE)\n"}, "docs/sleep.md:1: no such file: ../LICENSE"),
    ("a missing picture", {"docs/shot.png": None}, "no such file: docs/shot.png"),
    ("bench/README.md to a missing picture", {"bench/README.md": '<img src="shot.png">\n'}, "bench/README.md:1: no such file: shot.png"),
    ("an absolute path", {"docs/sleep.md": "[x](/etc/passwd)\n"}, "no such file: /etc/passwd"),
    ("a script that is gone", {"scripts/test": None}, "runs scripts/test, which is no program in scripts/"),
    ("a script that is not a program", {"scripts/run": "plain"}, "runs scripts/run, which is no program"),
    ("a program outside scripts/", {"README.md": QUICK.replace("scripts/run", "tools/run"), "tools/run": "#!/bin/sh\n"},
     "runs tools/run, which is no program in scripts/"),
    ("no Quick start", {"README.md": "# Voltrun\n"}, "no commands in a fenced block under '## Quick start'"),
    ("no README", {"README.md": None}, "README.md: missing"),
    ("a document not installed", {"docs/new.md": "New.\n"}, "docs/new.md: not installed by docs/CMakeLists.txt"),
    ("no install list", {"docs/CMakeLists.txt": None}, "docs/CMakeLists.txt: missing"),
]


def tree(directory, changes):
    files = {**GOOD, **changes}
    for name, text in files.items():
        if text is None:
            continue
        path = directory / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        if text.startswith("#!"):
            path.chmod(0o755)


def main():
    failed = 0
    for name, changes, expected in CASES:
        with tempfile.TemporaryDirectory() as scratch:
            root = pathlib.Path(scratch)
            tree(root, changes)
            run = subprocess.run([sys.executable, LINT, root], capture_output=True, text=True)
        passed = run.returncode == 0 if expected is None else run.returncode == 1 and expected in run.stdout
        if not passed:
            failed += 1
            print(f"FAIL {name}: exit {run.returncode}\n{run.stdout}{run.stderr}")
    print(f"{len(CASES) - failed} of {len(CASES)} cases as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
