#!/usr/bin/python3
# Starts the real Orca with its speech to its log only (tests/app/orca), on
# the private buses and display it is given, beside any Orca of the same
# user elsewhere: Orca refuses to start while another of the user runs, a
# check meant for one desktop session, and names itself "orca", which other
# copies would find. Both are left out here; everything else is Orca's own
# start (/usr/bin/orca). Usage: bench/orca_beside.py [ORCA ARGUMENTS]
import importlib.machinery
import importlib.util
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
tests = os.path.join(here, "..", "tests", "app")
sys.path.insert(0, tests)
from orca_test import write_orca_settings  # noqa: E402

write_orca_settings(os.environ["XDG_DATA_HOME"])
sys.path.insert(0, os.path.join(tests, "orca"))
loader = importlib.machinery.SourceFileLoader("orca_start", "/usr/bin/orca")
start = importlib.util.module_from_spec(importlib.util.spec_from_loader("orca_start", loader))
loader.exec_module(start)
start.otherOrcas = lambda: []
start.setProcessName = lambda name: None
sys.exit(start.main())
